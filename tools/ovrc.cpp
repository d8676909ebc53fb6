// ovrc: the resource compiler. Reads a resource script and writes a C++ source that defines the
// module's resource blob (see platform/resblob.h) in the ELF section "ovres", where both the module
// (through the platform layer) and the host stand-in (by reading the file) find it.
//
// Script lines (# starts a comment; words are bare or "quoted" with C escapes):
//   include "path"                 another script, relative to the including one
//   string ID "text"               string table entry
//   file TYPE NAME "path"          raw bytes of a file, relative to the script
//   bytes TYPE NAME XX XX ...      bytes given in hexadecimal
//   menu "OV Name..."              host-read "_Q7FM" resource
//   category "text"                host-read "PIMI" resource
//   filterdata                     host-read "FLTD" resource
//   version "OV Name"              version block ("VERSION" 1)
//   dialog ID X Y CX CY "caption" [STYLE ...]    a dialog template ("DIALOG" ID, platform/dlgtemplate.h),
//     font "Helv" 8                             followed by its lines up to "end"; positions and sizes
//     control ID "CLASS" "text" X Y CX CY [STYLE ...]   are in dialog units; controls are always
//   end                                         WS_CHILD | WS_VISIBLE
// NAME is a number (numeric name) or a word (text name). STYLE is a name (WS_TABSTOP, BS_DEFPUSHBUTTON,
// ...) or a number.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dlgtemplate.h"
#include "platform/resblob.h"

namespace fs = std::filesystem;
using resblob::Entry;

namespace {

struct Compiler {
    std::vector<Entry> entries;
    std::set<std::string> deps;
    int includeDepth = 0;
    bool inDialog = false;
    Entry dialogEntry;
    dlgtemplate::Dialog dialog;

    [[noreturn]] static void Fail(const fs::path& file, int line, const std::string& what) {
        throw std::runtime_error(file.string() + ":" + std::to_string(line) + ": " + what);
    }

    static std::vector<std::string> Tokenize(const std::string& text, const fs::path& file, int line) {
        std::vector<std::string> words;
        size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
            if (c == '#') break;
            std::string word;
            if (c == '"') {
                ++i;
                bool closed = false;
                while (i < text.size()) {
                    char d = text[i++];
                    if (d == '"') { closed = true; break; }
                    if (d == '\\' && i < text.size()) {
                        const char e = text[i++];
                        switch (e) {
                            case 'n': d = '\n'; break;
                            case 't': d = '\t'; break;
                            case 'r': d = '\r'; break;
                            case '0': d = '\0'; break;
                            case 'x': {
                                if (i + 2 > text.size()) Fail(file, line, "bad \\x escape");
                                d = static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
                                i += 2;
                                break;
                            }
                            default: d = e; break;
                        }
                    }
                    word.push_back(d);
                }
                if (!closed) Fail(file, line, "unterminated string");
                words.push_back("\x01" + word);  // mark quoted words
            } else {
                while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) word.push_back(text[i++]);
                words.push_back(word);
            }
        }
        return words;
    }

    static std::string Plain(const std::string& w) { return (!w.empty() && w[0] == '\x01') ? w.substr(1) : w; }

    static void SetName(Entry& e, const std::string& word) {
        const std::string w = Plain(word);
        if (!w.empty() && std::all_of(w.begin(), w.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); })) {
            e.id = static_cast<uint32_t>(std::stoul(w));
        } else {
            e.name = w;
        }
    }

    void Add(Entry e, const fs::path& file, int line) {
        for (const Entry& other : entries) {
            if (other.type == e.type && other.name == e.name && other.id == e.id)
                Fail(file, line, "duplicate resource " + e.type + " " + (e.name.empty() ? std::to_string(e.id) : e.name));
        }
        entries.push_back(std::move(e));
    }

    static std::vector<uint8_t> ReadFile(const fs::path& path, const fs::path& file, int line) {
        std::ifstream in(path, std::ios::binary);
        if (!in) Fail(file, line, "cannot read " + path.string());
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static int16_t Number(const std::string& word, const fs::path& file, int line) {
        const std::string w = Plain(word);
        size_t used = 0;
        long v = 0;
        try {
            v = std::stol(w, &used, 0);
        } catch (...) {
            used = 0;
        }
        if (used != w.size() || v < -32768 || v > 32767) Fail(file, line, "'" + w + "' is not a number");
        return static_cast<int16_t>(v);
    }

    static uint32_t Styles(const std::vector<std::string>& w, size_t from, const fs::path& file, int line) {
        uint32_t style = 0;
        for (size_t i = from; i < w.size(); ++i) {
            const std::string name = Plain(w[i]);
            uint32_t v = 0;
            if (!dlgtemplate::StyleValue(name, &v)) {
                size_t used = 0;
                try {
                    v = static_cast<uint32_t>(std::stoul(name, &used, 0));
                } catch (...) {
                    used = 0;
                }
                if (used != name.size() || name.empty()) Fail(file, line, "unknown style '" + name + "'");
            }
            style |= v;
        }
        return style;
    }

    // A line inside a dialog block.
    void DialogLine(const std::vector<std::string>& w, const fs::path& file, int line) {
        const std::string& cmd = w[0];
        if (cmd == "end") {
            if (w.size() != 1) Fail(file, line, "'end' takes no arguments");
            dialogEntry.data = dlgtemplate::Encode(dialog);
            Add(std::move(dialogEntry), file, line);
            dialogEntry = Entry{};
            inDialog = false;
        } else if (cmd == "font") {
            if (w.size() != 3) Fail(file, line, "'font' takes a name and a point size");
            dialog.font = Plain(w[1]);
            dialog.pointSize = static_cast<uint16_t>(Number(w[2], file, line));
        } else if (cmd == "control") {
            if (w.size() < 8) Fail(file, line, "'control' needs an id, a class, a text and a position and size");
            dlgtemplate::Control c;
            c.id = Number(w[1], file, line);
            c.className = Plain(w[2]);
            c.text = Plain(w[3]);
            c.x = Number(w[4], file, line);
            c.y = Number(w[5], file, line);
            c.cx = Number(w[6], file, line);
            c.cy = Number(w[7], file, line);
            c.style = Styles(w, 8, file, line) | 0x40000000u | 0x10000000u;  // WS_CHILD | WS_VISIBLE
            dialog.controls.push_back(std::move(c));
        } else {
            Fail(file, line, "'" + cmd + "' inside a dialog (missing 'end'?)");
        }
    }

    static void U16(std::vector<uint8_t>& v, uint16_t x) { v.push_back(x & 0xFF); v.push_back(x >> 8); }
    static void U32(std::vector<uint8_t>& v, uint32_t x) { U16(v, x & 0xFFFF); U16(v, x >> 16); }

    void Compile(const fs::path& file) {
        if (++includeDepth > 16) Fail(file, 0, "includes nested too deeply");
        deps.insert(fs::absolute(file).string());
        std::ifstream in(file);
        if (!in) throw std::runtime_error("cannot open " + file.string());
        std::string text;
        int line = 0;
        while (std::getline(in, text)) {
            ++line;
            const auto w = Tokenize(text, file, line);
            if (w.empty()) continue;
            const std::string& cmd = w[0];
            if (inDialog) {
                DialogLine(w, file, line);
                continue;
            }
            auto need = [&](size_t n) { if (w.size() != n) Fail(file, line, "'" + cmd + "' takes " + std::to_string(n - 1) + " arguments"); };
            if (cmd == "include") {
                need(2);
                Compile(file.parent_path() / Plain(w[1]));
            } else if (cmd == "string") {
                need(3);
                Entry e;
                e.type = std::string(resblob::kStringType);
                e.id = static_cast<uint32_t>(std::stoul(Plain(w[1])));
                const std::string s = Plain(w[2]);
                e.data.assign(s.begin(), s.end());
                Add(std::move(e), file, line);
            } else if (cmd == "file") {
                need(4);
                Entry e;
                e.type = Plain(w[1]);
                SetName(e, w[2]);
                const fs::path p = file.parent_path() / Plain(w[3]);
                deps.insert(fs::absolute(p).string());
                e.data = ReadFile(p, file, line);
                Add(std::move(e), file, line);
            } else if (cmd == "bytes") {
                if (w.size() < 3) Fail(file, line, "'bytes' needs a type and a name");
                Entry e;
                e.type = Plain(w[1]);
                SetName(e, w[2]);
                for (size_t i = 3; i < w.size(); ++i) e.data.push_back(static_cast<uint8_t>(std::stoul(Plain(w[i]), nullptr, 16)));
                Add(std::move(e), file, line);
            } else if (cmd == "menu") {
                need(2);
                Entry e;
                e.type = "_Q7FM";
                e.id = 1;
                U16(e.data, 3);
                const std::string s = Plain(w[1]);
                e.data.insert(e.data.end(), s.begin(), s.end());
                e.data.push_back(0);
                Add(std::move(e), file, line);
            } else if (cmd == "category") {
                need(2);
                Entry e;
                e.type = "PIMI";
                e.id = 1;
                U16(e.data, 3);
                const std::string s = Plain(w[1]);
                e.data.insert(e.data.end(), s.begin(), s.end());
                e.data.push_back(0);
                static constexpr uint8_t kTail[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                      0x00, 0x00, 0x0A, 0x00, 0x20, 0x20, 0x20, 0x20};
                e.data.insert(e.data.end(), std::begin(kTail), std::end(kTail));
                Add(std::move(e), file, line);
            } else if (cmd == "filterdata") {
                need(1);
                Entry e;
                e.type = "FLTD";
                e.id = 1;
                static constexpr uint16_t kValues[25] = {0, 2, 2, 2, 2, 2, 2, 0, 2, 2, 2, 2, 2,
                                                         2, 2, 2, 2, 0, 255, 5, 2, 5, 2, 5, 2};
                for (uint16_t v : kValues) U16(e.data, v);
                Add(std::move(e), file, line);
            } else if (cmd == "version") {
                need(2);
                Entry e;
                e.type = "VERSION";
                e.id = 1;
                e.data = VersionBlock(Plain(w[1]));
                Add(std::move(e), file, line);
            } else if (cmd == "dialog") {
                if (w.size() < 7) Fail(file, line, "'dialog' needs an id, a position, a size and a caption");
                dialogEntry = Entry{};
                dialogEntry.type = "DIALOG";
                SetName(dialogEntry, w[1]);
                dialog = dlgtemplate::Dialog{};
                dialog.x = Number(w[2], file, line);
                dialog.y = Number(w[3], file, line);
                dialog.cx = Number(w[4], file, line);
                dialog.cy = Number(w[5], file, line);
                dialog.caption = Plain(w[6]);
                dialog.style = Styles(w, 7, file, line);
                inDialog = true;
            } else {
                Fail(file, line, "unknown statement '" + cmd + "'");
            }
        }
        if (inDialog) Fail(file, line, "dialog without 'end'");
        --includeDepth;
    }

    // Version information in the usual nested key/value layout: every node is
    // { u16 length, u16 valueLength, u16 type (1 text, 0 binary), UTF-16 key, pad to 4, value, pad, children }.
    struct Node {
        std::string key;
        bool text = false;
        std::vector<uint8_t> value;  // binary value, or UTF-16 text including its NUL
        uint16_t valueLength = 0;    // in words for text, bytes for binary
        std::vector<Node> children;
    };

    static void Utf16(std::vector<uint8_t>& v, const std::string& s) {
        for (unsigned char c : s) U16(v, c);
        U16(v, 0);
    }
    static void Pad4(std::vector<uint8_t>& v) { while (v.size() % 4) v.push_back(0); }

    static std::vector<uint8_t> Emit(const Node& n) {
        std::vector<uint8_t> v(6, 0);
        Utf16(v, n.key);
        Pad4(v);
        v.insert(v.end(), n.value.begin(), n.value.end());
        for (const Node& c : n.children) {
            Pad4(v);
            const auto child = Emit(c);
            v.insert(v.end(), child.begin(), child.end());
        }
        v[0] = v.size() & 0xFF;
        v[1] = (v.size() >> 8) & 0xFF;
        v[2] = n.valueLength & 0xFF;
        v[3] = n.valueLength >> 8;
        v[4] = n.text ? 1 : 0;
        return v;
    }

    static Node TextNode(const std::string& key, const std::string& value) {
        Node n;
        n.key = key;
        n.text = true;
        Utf16(n.value, value);
        n.valueLength = static_cast<uint16_t>(value.size() + 1);
        return n;
    }

    static std::vector<uint8_t> VersionBlock(const std::string& moduleName) {
        Node root;
        root.key = "VS_VERSION_INFO";
        // Fixed part: signature, structure version, file and product version 1.5.0.0, flags mask 0x3F,
        // flags 0, OS 4, type 2 (dynamic library), subtype 0, date 0.
        const uint32_t fixed[13] = {0xFEEF04BD, 0x00010000, 0x00010005, 0x00000000, 0x00010005, 0x00000000,
                                    0x3F,       0,          4,          2,          0,          0,          0};
        for (uint32_t x : fixed) U32(root.value, x);
        root.valueLength = sizeof(fixed);
        Node table;
        table.key = "040904E4";
        table.text = true;
        table.children = {
            TextNode("CompanyName", "Tervane"),
            TextNode("FileDescription", moduleName),
            TextNode("FileVersion", "1.5.1"),
            TextNode("InternalName", moduleName),
            TextNode("LegalCopyright", "Copyright Tervane. All rights reserved."),
            TextNode("LegalTrademarks", "Orvanta is a trademark of Tervane."),
            TextNode("OriginalFilename", moduleName + ".q7f"),
            TextNode("ProductName", "Tervane Orvanta"),
            TextNode("ProductVersion", "1.5.1"),
        };
        Node strings;
        strings.key = "StringFileInfo";
        strings.text = true;
        strings.children = {table};
        Node translation;
        translation.key = "Translation";
        U16(translation.value, 0x0409);
        U16(translation.value, 0x04E4);
        translation.valueLength = 4;
        Node vars;
        vars.key = "VarFileInfo";
        vars.text = true;
        vars.children = {translation};
        root.children = {strings, vars};
        return Emit(root);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::cerr << "usage: ovrc SCRIPT OUTPUT.cpp [--depfile FILE]\n";
        return 2;
    }
    try {
        Compiler c;
        c.Compile(argv[1]);
        const std::vector<uint8_t> blob = resblob::Build(c.entries);
        std::ostringstream out;
        out << "// Generated by ovrc from " << fs::path(argv[1]).filename().string() << "; do not edit.\n"
            << "#include <cstdint>\n"
            << "extern \"C\" {\n"
            << "__attribute__((visibility(\"hidden\"))) extern const unsigned char ov_resource_blob[" << blob.size() << "];\n"
            << "__attribute__((section(\"ovres\"), used, aligned(16)))\n"
            << "const unsigned char ov_resource_blob[" << blob.size() << "] = {";
        for (size_t i = 0; i < blob.size(); ++i) {
            if (i % 24 == 0) out << "\n";
            out << static_cast<unsigned>(blob[i]) << ",";
        }
        out << "\n};\n"
            << "__attribute__((visibility(\"hidden\"))) extern const uint32_t ov_resource_blob_size;\n"
            << "const uint32_t ov_resource_blob_size = " << blob.size() << ";\n}\n";
        const std::string text = out.str();
        // Rewrite only when the content changed, so that dependants are not rebuilt needlessly.
        std::ifstream old(argv[2], std::ios::binary);
        const std::string previous{std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>()};
        if (previous != text) {
            std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
            o << text;
            if (!o) throw std::runtime_error(std::string("cannot write ") + argv[2]);
        }
        if (argc == 5) {
            std::ofstream d(argv[4], std::ios::trunc);
            d << argv[2] << ":";
            for (const auto& dep : c.deps) {
                std::string escaped;
                for (char ch : dep) {
                    if (ch == ' ') escaped += '\\';
                    escaped += ch;
                }
                d << " \\\n  " << escaped;
            }
            d << "\n";
        }
    } catch (const std::exception& e) {
        std::cerr << "ovrc: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
