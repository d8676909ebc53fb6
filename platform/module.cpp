/*
 * Keeps a registry of attached modules, each record holding a view over the module's resource
 * blob, the path of its file and an optional path set by tests; a ModuleInstance is the address of
 * its record. Records live in a std::list, so a handle stays valid while other modules attach and
 * detach, until PlatformDetachModule removes its own record. Resource and string lookups go
 * through the handle. ReadModuleFileResources works on a file alone: it walks the ELF section
 * headers for the section named "ovres", copies it and checks it with resblob::View.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <elf.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <list>

struct ModuleRecord {
    resblob::View resources;
    std::string fileName;
    // When not empty, ModuleFileName returns this instead of fileName.
    std::string testFileName;
};

namespace {
// Never destroyed: modules detach from their own destructors, which may run after static
// destructors of this library at process exit.
std::list<ModuleRecord>& Modules() {
    static auto* modules = new std::list<ModuleRecord>;
    return *modules;
}
}  // namespace

ModuleInstance PlatformAttachModule(const unsigned char* blob, uint32_t size, const void* addressInModule) {
    ModuleRecord record;
    record.resources = resblob::View(std::span<const uint8_t>(blob, size));
    Dl_info info{};
    // Without an address or an answer from dladdr, fileName stays empty.
    if (addressInModule != nullptr && dladdr(addressInModule, &info) != 0 && info.dli_fname != nullptr) {
        record.fileName = info.dli_fname;
        if (record.fileName.empty() || record.fileName.find('/') == std::string::npos) {
            // The main program reports a bare name; ask the system for its full path.
            char path[4096];
            const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
            if (n > 0) record.fileName.assign(path, static_cast<size_t>(n));
        }
    }
    Modules().push_back(std::move(record));
    return &Modules().back();
}

void PlatformDetachModule(ModuleInstance module) {
    // Removes by address; a handle that is not in the list leaves the list unchanged.
    Modules().remove_if([module](const ModuleRecord& r) { return &r == module; });
}

std::string ModuleFileName(ModuleInstance module) {
    if (module == nullptr) return {};
    return module->testFileName.empty() ? module->fileName : module->testFileName;
}

void SetModuleFileNameForTesting(ModuleInstance module, const std::string& path) {
    if (module != nullptr) module->testFileName = path;
}

std::span<const uint8_t> FindModuleResource(ModuleInstance module, std::string_view type, resblob::ResName name) {
    if (module == nullptr) return {};
    return module->resources.Find(type, name);
}

int LoadModuleString(ModuleInstance module, uint32_t id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    const auto data = FindModuleResource(module, resblob::kStringType, id);
    // A missing string has a null data(); the buffer was already emptied above.
    if (data.data() == nullptr) return 0;
    // Copies at most size - 1 bytes and terminates the buffer: a five-byte string copied into a
    // buffer of 4 gives three bytes and returns 3.
    const size_t n = std::min<size_t>(data.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, data.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

bool ReadModuleFileResources(const std::string& path, std::vector<uint8_t>& blob, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto fail = [&](const char* why) {
        error = path + ": " + why;
        return false;
    };
    // The file must be at least as large as a 64-bit header whatever its class, which keeps the
    // header read below inside the file.
    if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return fail("not a module file");
    // Both ELF classes are read so that 32-bit modules can be listed too.
    const bool is64 = file[EI_CLASS] == ELFCLASS64;
    auto read = [&](uint64_t off, auto& out) -> bool {
        // Checks off first, then compares with the space left, so off + sizeof(out) is never
        // computed and cannot wrap.
        if (off > file.size() || sizeof(out) > file.size() - off) return false;
        std::memcpy(&out, file.data() + off, sizeof(out));
        return true;
    };
    uint64_t shoff = 0, shnum = 0, shentsize = 0, shstrndx = 0;
    if (is64) {
        Elf64_Ehdr h;
        read(0, h);
        shoff = h.e_shoff, shnum = h.e_shnum, shentsize = h.e_shentsize, shstrndx = h.e_shstrndx;
    } else {
        Elf32_Ehdr h;
        if (!read(0, h)) return fail("truncated header");
        shoff = h.e_shoff, shnum = h.e_shnum, shentsize = h.e_shentsize, shstrndx = h.e_shstrndx;
    }
    struct Section { uint64_t name, offset, size; uint32_t type; };
    auto section = [&](uint64_t i, Section& s) -> bool {
        const uint64_t at = shoff + i * shentsize;
        if (is64) {
            Elf64_Shdr sh;
            if (!read(at, sh)) return false;
            s = {sh.sh_name, sh.sh_offset, sh.sh_size, sh.sh_type};
        } else {
            Elf32_Shdr sh;
            if (!read(at, sh)) return false;
            s = {sh.sh_name, sh.sh_offset, sh.sh_size, sh.sh_type};
        }
        return true;
    };
    Section names{};
    // The table of section names must exist; with no sections (shnum 0) this check fails.
    if (shstrndx >= shnum || !section(shstrndx, names)) return fail("no section names");
    for (uint64_t i = 0; i < shnum; ++i) {
        Section s{};
        if (!section(i, s)) return fail("truncated section table");
        const uint64_t nameAt = names.offset + s.name;
        // A section whose name offset lies outside the file is skipped rather than failing the
        // read.
        if (nameAt >= file.size()) continue;
        const char* name = reinterpret_cast<const char*>(file.data()) + nameAt;
        // The name must be exactly "ovres"; strnlen stops at the end of the file, so an
        // unterminated name there is measured only up to it.
        if (strnlen(name, file.size() - nameAt) == 5 && std::strncmp(name, "ovres", 5) == 0) {
            // SHT_NOBITS has no bytes in the file, and the section's range must lie inside the
            // file.
            if (s.type == SHT_NOBITS || s.offset > file.size() || s.size > file.size() - s.offset)
                return fail("damaged resource section");
            // The section may carry alignment padding after the blob; the blob's own size is in its entries.
            blob.assign(file.begin() + static_cast<long>(s.offset), file.begin() + static_cast<long>(s.offset + s.size));
            if (!resblob::View(blob).Valid()) return fail("damaged resources");
            return true;
        }
    }
    return fail("no module resources (not a plug-in module)");
}
