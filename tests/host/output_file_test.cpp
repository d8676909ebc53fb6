// What ovhost does with the file it writes: an output that exists already (its permissions, owner
// and group, a symbolic link, a write protection), names as long as the file system takes, the
// command line's "--" and --help, and a setting saved in the dialog before Ctrl-C.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <string>
#include <vector>

#include "host/driver.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "tests/common/scratch_folder.h"
#include "tests/common/fifo_reader.h"
#include "tests/common/file_text.h"
#include "tests/common/installed_tool.h"
#include "tests/common/ovhost_child.h"
#include "tests/common/private_modules.h"
#include "tests/common/file_target.h"

namespace fs = std::filesystem;
using namespace ovhost;

namespace {

constexpr uid_t kNobody = 65534;

using Output = ChildResult;

// Runs ovhost in `folder` with umask 022, as the user "nobody" when `asNobody` (a child of root
// gives up its rights first; status 126 when it cannot). With `errorsToo` standard error goes into
// the text as well, else to /dev/null.
Output RunOvhost(const std::vector<std::string>& args, const std::string& folder, bool asNobody = false,
                 bool errorsToo = true) {
    ChildOptions options;
    options.folder = folder;
    options.umask = 022;
    options.asNobody = asNobody;
    options.errorsToo = errorsToo;
    return RunOvhostChild(args, options);
}

// What the symbolic link `path` holds; empty when it is no link.
std::string LinkText(const fs::path& path) {
    std::error_code ec;
    return fs::read_symlink(path, ec).string();
}

// The value of the extended attribute `name` of `path`; empty when it has none.
std::string Xattr(const fs::path& path, const char* name) {
    char value[4096];
    const ssize_t n = lgetxattr(path.c_str(), name, value, sizeof(value));
    return n > 0 ? std::string(value, static_cast<size_t>(n)) : std::string();
}

struct stat Status(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// A TIFF file made from the one-page TIFF file `tiff` (little-endian, as the host writes it): copies
// of its directory after it, each leading to the next, every one to its pixels, one for each entry
// of `kinds`, which is its NewSubfileType (0: none; 1 a smaller version of the image, 4 a
// transparency mask; with kBare, a directory of no other entry instead). With `loop` the last leads
// back to the first.
constexpr uint32_t kBare = 0x100;
std::string WithImages(std::string tiff, const std::vector<uint32_t>& kinds, bool loop = false) {
    auto get = [&tiff](size_t at, int bytes) {
        uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(tiff.at(at + static_cast<size_t>(i)));
        return v;
    };
    auto set = [&tiff](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) tiff.at(at + i) = static_cast<char>(v >> (8 * i));
    };
    const uint32_t first = get(4, 4);
    const std::string directory = tiff.substr(first, 2 + 12 * size_t{get(first, 2)} + 4);
    size_t next = first + directory.size() - 4;  // where the last directory names the next
    for (const uint32_t kind : kinds) {
        std::string copy = (kind & kBare) != 0 ? std::string(6, '\0') : directory;
        if ((kind & 0xFF) != 0) {
            copy[0] = static_cast<char>(copy[0] + 1);
            copy.insert(2, std::string("\xFE\0\4\0\1\0\0\0", 8) + static_cast<char>(kind & 0xFF) + std::string(3, '\0'));
        }
        tiff.resize((tiff.size() + 1) / 2 * 2);
        const auto at = static_cast<uint32_t>(tiff.size());
        tiff += copy;
        set(next, at);
        next = at + copy.size() - 4;
    }
    set(next, loop ? first : 0);
    return tiff;
}

// A TIFF file of `pages` pages made from the one-page TIFF file `tiff`.
std::string WithPages(const std::string& tiff, uint32_t pages, bool loop = false) {
    return WithImages(tiff, std::vector<uint32_t>(pages - 1, 0), loop);
}

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = MakeScratchFolder("ovhost-output-");
        // A small picture to pass through, and a settings record so that no dialog runs.
        Image image;
        image.width = 64;
        image.height = 48;
        image.planes = 3;
        image.pixels.resize(image.RowBytes() * image.height);
        for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 13);
        std::string error;
        ASSERT_TRUE(WriteImageFile(Target(input), image, error)) << error;
        EffectParamRecord record{};
        record.Slider1 = 5;
        ASSERT_TRUE(SaveRecordFile(Target(params), record, error)) << error;
        picture = image.pixels;
    }
    void TearDown() override { fs::remove_all(dir); }
    // Applies the pass-through effect to the picture, writing OUTPUT (as given, from `work`).
    Output Apply(const std::string& output, const fs::path& work, bool asNobody = false) const {
        return RunOvhost({"apply", "Test Pass Through", input, output, "--params", params, "--repeat", "--quiet", "--modules",
                          modules.Folder()},
                         work.string(), asNobody);
    }
    // The arguments that apply the pass-through effect to INPUT, writing OUTPUT.
    std::vector<std::string> ApplyArgs(const std::string& in, const std::string& output) const {
        return {"apply", "Test Pass Through", in, output, "--params", params, "--repeat", "--quiet", "--modules",
                modules.Folder()};
    }
    // Whether `path` holds the picture as the pass-through effect writes it.
    bool HoldsPicture(const fs::path& path) const {
        Image image;
        std::string error;
        return ReadImageFile(path.string(), image, error) && image.pixels == picture;
    }
    fs::path dir;
    const std::string input = fs::temp_directory_path() / ("ovhost-output-in-" + std::to_string(getpid()) + ".png");
    const std::string params = fs::temp_directory_path() / ("ovhost-output-p-" + std::to_string(getpid()));
    std::vector<uint8_t> picture;
    PrivateModules modules{OV_TEST_MODULE_DIR, {"OV Test Pass Through.q7f"}};
};

TEST_F(OutputFileTest, ReplacingAnOutputKeepsWhatTheUserSetOnIt) {
    const bool root = geteuid() == 0;
    struct Case {
        std::string what;
        bool needsRoot;  // files of another user, or root's right to write a protected file
        bool asNobody;   // the run and the folder belong to "nobody" (a normal user)
        std::function<void(const fs::path&)> make;
        std::string says;  // empty: the run succeeds
        std::function<void(const fs::path&)> check;
        bool needsProtectedLinks = false;  // the kernel refuses to follow other users' links in sticky folders
    };
    // A file holding "old" with `mode`, belonging to the folder's owner.
    auto file = [](const fs::path& path, mode_t mode) {
        WriteText(path, "old");
        chmod(path.c_str(), mode);
        const struct stat folder = Status(path.parent_path());
        EXPECT_EQ(chown(path.c_str(), folder.st_uid, folder.st_gid), 0);
    };
    const Case cases[] = {
        {"a private output stays private", false, false, [&](const fs::path& d) { file(d / "out.png", 0600); }, "",
         [&](const fs::path& d) {
             EXPECT_EQ(Status(d / "out.png").st_mode & 07777, 0600u);
             EXPECT_TRUE(HoldsPicture(d / "out.png"));
         }},
        {"another user's output keeps its owner, group and mode", true, false,
         [&](const fs::path& d) {
             file(d / "out.png", 0640);
             ASSERT_EQ(chown((d / "out.png").c_str(), kNobody, 100), 0);
         },
         "",
         [&](const fs::path& d) {
             const struct stat st = Status(d / "out.png");
             EXPECT_EQ(st.st_mode & 07777, 0640u);
             EXPECT_EQ(st.st_uid, kNobody);
             EXPECT_EQ(st.st_gid, 100u);
             EXPECT_TRUE(HoldsPicture(d / "out.png"));
         }},
        {"a chain of links is written through, a relative link read from its own folder", false, false,
         [&](const fs::path& d) {
             fs::create_directories(d / "sub");
             fs::create_directories(d / "other");
             file(d / "other/real.png", 0640);
             fs::create_symlink("../other/real.png", d / "sub/link.png");
             fs::create_symlink("sub/link.png", d / "out.png");
         },
         "",
         [&](const fs::path& d) {
             EXPECT_EQ(LinkText(d / "out.png"), "sub/link.png");
             EXPECT_EQ(LinkText(d / "sub/link.png"), "../other/real.png");
             EXPECT_EQ(Status(d / "other/real.png").st_mode & 07777, 0640u);
             EXPECT_TRUE(HoldsPicture(d / "other/real.png"));
         }},
        {"a dangling link makes the file it names", false, false,
         [&](const fs::path& d) { fs::create_symlink("made.png", d / "out.png"); }, "",
         [&](const fs::path& d) {
             EXPECT_EQ(LinkText(d / "out.png"), "made.png");
             EXPECT_EQ(Status(d / "made.png").st_mode & 07777, 0644u);
             EXPECT_TRUE(HoldsPicture(d / "made.png"));
         }},
        {"a new output gets 0666 less the umask", false, false, [](const fs::path&) {}, "",
         [&](const fs::path& d) { EXPECT_EQ(Status(d / "out.png").st_mode & 07777, 0644u); }},
        {"links in a loop", false, false,
         [&](const fs::path& d) {
             fs::create_symlink("b.png", d / "out.png");
             fs::create_symlink("out.png", d / "b.png");
         },
         "Too many levels of symbolic links", nullptr},
        {"a folder", false, false, [&](const fs::path& d) { fs::create_directory(d / "out.png"); }, "Is a directory", nullptr},
        {"root writes a write-protected file, as the shell does, and it stays protected", true, false,
         [&](const fs::path& d) { file(d / "out.png", 0444); }, "",
         [&](const fs::path& d) {
             EXPECT_EQ(Status(d / "out.png").st_mode & 07777, 0444u);
             EXPECT_TRUE(HoldsPicture(d / "out.png"));
         }},
        {"a write-protected file in the user's own folder", false, true, [&](const fs::path& d) { file(d / "out.png", 0444); },
         "Permission denied", nullptr},
        {"a link to a write-protected file", false, true,
         [&](const fs::path& d) {
             file(d / "protected.png", 0444);
             fs::create_symlink("protected.png", d / "out.png");
             EXPECT_EQ(lchown((d / "out.png").c_str(), Status(d).st_uid, Status(d).st_gid), 0);
         },
         "Permission denied", nullptr},
        {"another user's file in a folder open to all", true, true,
         [&](const fs::path& d) {
             ASSERT_EQ(chown(d.c_str(), 0, 0), 0);
             chmod(d.c_str(), 0777);
             file(d / "out.png", 0644);
         },
         "Permission denied", nullptr},
        {"a dangling link another user planted in a sticky folder open to all", true, false,
         [&](const fs::path& d) {
             chmod(d.c_str(), 01777);
             fs::create_symlink("../planted.png", d / "out.png");
             ASSERT_EQ(lchown((d / "out.png").c_str(), kNobody, kNobody), 0);
         },
         "Permission denied", [&](const fs::path& d) { EXPECT_FALSE(fs::exists(d / "../planted.png")); }, true},
    };
    // Root's file open to all, written by "nobody" where a rename cannot serve: written through,
    // the same file with its owner and mode.
    ino_t inode = 0;
    auto rootsOpenFile = [&](const fs::path& d, mode_t folderMode) {
        ASSERT_EQ(chown(d.c_str(), 0, 0), 0);
        chmod(d.c_str(), folderMode);
        file(d / "out.png", 0666);
        inode = Status(d / "out.png").st_ino;
    };
    auto writtenThrough = [&](const fs::path& d) {
        const struct stat st = Status(d / "out.png");
        EXPECT_EQ(st.st_ino, inode);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0666u);
        EXPECT_TRUE(HoldsPicture(d / "out.png"));
    };
    const Case through[] = {
        {"an access control list and extended attributes stay, and the group gains nothing", false, false,
         [&](const fs::path& d) {
             for (const char* name : {"out.png", "ref.png"}) {
                 file(d / name, 0660);
                 const std::string path = (d / name).string();
                 ASSERT_EQ(std::system(("setfacl -m u:65534:rw,g::-,m::rw '" + path + "'").c_str()), 0);
                 ASSERT_EQ(setxattr(path.c_str(), "user.note", "x", 1, 0), 0);
             }
         },
         "",
         [&](const fs::path& d) {
             EXPECT_EQ(Status(d / "out.png").st_mode & 07777, 0660u);
             EXPECT_EQ(Xattr(d / "out.png", "system.posix_acl_access"), Xattr(d / "ref.png", "system.posix_acl_access"));
             EXPECT_FALSE(Xattr(d / "ref.png", "system.posix_acl_access").empty());
             EXPECT_EQ(Xattr(d / "out.png", "user.note"), "x");
             EXPECT_TRUE(HoldsPicture(d / "out.png"));
             fs::remove(d / "ref.png");
         }},
        {"root's file open to all in a sticky folder open to all", true, true,
         [&](const fs::path& d) { rootsOpenFile(d, 01777); }, "", writtenThrough},
        {"root's file open to all in root's folder", true, true, [&](const fs::path& d) { rootsOpenFile(d, 0755); }, "",
         writtenThrough},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.insert(all.end(), std::begin(through), std::end(through));
    const bool protectedLinks = FileText("/proc/sys/fs/protected_symlinks").rfind('1', 0) == 0;
    for (const Case& c : all) {
        if ((c.needsRoot && !root) || (c.needsProtectedLinks && !protectedLinks)) continue;
        SCOPED_TRACE(c.what);
        const fs::path d = dir / "case";
        fs::remove_all(d);
        fs::create_directories(d);
        if (c.asNobody && root) {
            ASSERT_EQ(chown(d.c_str(), kNobody, kNobody), 0);
        }
        c.make(d);
        std::error_code ec;
        const std::string old = fs::is_regular_file(d / "out.png", ec) ? FileText(d / "out.png") : "";
        const Output r = Apply("out.png", d, c.asNobody);
        ASSERT_NE(r.status, 126) << "the run could not become nobody";
        if (c.says.empty()) {
            EXPECT_EQ(r.status, 0) << r.text;
            c.check(d);
        } else {
            EXPECT_EQ(r.status, 1) << r.text;
            EXPECT_EQ(r.text, "ovhost: out.png: " + c.says + "\n");
            EXPECT_EQ(fs::is_regular_file(d / "out.png", ec) ? FileText(d / "out.png") : "", old);
            if (c.check) c.check(d);
        }
        // No temporary file is left anywhere.
        for (const std::string& name : Names(d)) EXPECT_NE(fs::path(name).filename().string()[0], '.') << name;
    }
}

TEST_F(OutputFileTest, EveryNameTheFileSystemTakesIsWritten) {
    // Up to 255 bytes a name is taken (the temporary beside it must fit too); 256 is not. The last
    // name is 255 bytes, most of them two-byte letters.
    std::vector<std::string> names;
    for (size_t length = 251; length <= 256; ++length) names.push_back(std::string(length - 4, 'n') + ".png");
    std::string letters;
    for (int i = 0; i < 125; ++i) letters += "\u00e9";
    names.push_back(letters + "a.png");
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        const Output r = Apply(name, dir);
        if (name.size() > 255) {
            EXPECT_EQ(r.status, 1) << r.text;
            EXPECT_EQ(r.text, "ovhost: " + name + ": File name too long\n");
            EXPECT_TRUE(Names(dir).empty());
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.text;
        EXPECT_TRUE(HoldsPicture(dir / name));
        // Written again: the existing file is replaced under the same limit.
        EXPECT_EQ(Apply(name, dir).status, 0);
        EXPECT_EQ(Names(dir), std::vector<std::string>{name});
        fs::remove(dir / name);
    }
}

TEST_F(OutputFileTest, NodesAreWrittenIntoAndAnUnchangedRecordIsNotWritten) {
    {
        SCOPED_TRACE("a FIFO read by another program gets the image and stays a FIFO");
        ASSERT_EQ(mkfifo((dir / "out.png").c_str(), 0600), 0);
        FifoReader reader(dir / "out.png");
        const Output r = Apply("out.png", dir);
        EXPECT_EQ(r.status, 0) << r.text;
        WriteText(dir / "got.png", reader.Finish());
        EXPECT_TRUE(HoldsPicture(dir / "got.png"));
        EXPECT_TRUE(S_ISFIFO(Status(dir / "out.png").st_mode));
    }
    {
        // Only the kernel can follow /proc's links to a pipe: the run's own standard output here.
        SCOPED_TRACE("a link to the run's standard output");
        fs::create_symlink("/proc/self/fd/1", dir / "stdout.png");
        const Output r = Apply("stdout.png", dir);
        EXPECT_EQ(r.status, 0) << r.text;
        const std::string said = "wrote stdout.png\n";
        ASSERT_GT(r.text.size(), said.size());
        EXPECT_EQ(r.text.substr(r.text.size() - said.size()), said);
        WriteText(dir / "got.png", r.text.substr(0, r.text.size() - said.size()));
        EXPECT_TRUE(HoldsPicture(dir / "got.png"));
        EXPECT_EQ(LinkText(dir / "stdout.png"), "/proc/self/fd/1");
    }
    {
        SCOPED_TRACE("a record that --repeat does not change is not written back");
        const struct stat before = Status(params);
        EXPECT_EQ(Apply("same.png", dir).status, 0);
        const struct stat after = Status(params);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
    {
        // As --params <(cat record): the pipe is read, and nothing is written into it.
        SCOPED_TRACE("a record read from a pipe");
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const std::string record = FileText(params);
        ASSERT_EQ(write(pipeEnds[1], record.data(), record.size()), static_cast<ssize_t>(record.size()));
        close(pipeEnds[1]);
        const Output r = RunOvhost({"apply", "Test Pass Through", input, "piped.png", "--params",
                                    "/dev/fd/" + std::to_string(pipeEnds[0]), "--repeat", "--quiet", "--modules",
                                    modules.Folder()},
                                   dir.string());
        EXPECT_EQ(r.status, 0) << r.text;
        EXPECT_TRUE(HoldsPicture(dir / "piped.png"));
        fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
        char byte = 0;
        EXPECT_EQ(read(pipeEnds[0], &byte, 1), 0);  // the end of the data: no writer left, nothing written
        close(pipeEnds[0]);
    }
}

TEST_F(OutputFileTest, AnOutputThatCannotBeWrittenIsRefusedBeforeASettingIsSaved) {
    struct Case {
        std::string output;
        std::vector<std::string> more;
        std::string says;
    };
    const Case cases[] = {
        {std::string(252, 'n') + ".png", {}, std::string(252, 'n') + ".png: File name too long"},
        {"missing/out.png", {}, "missing/out.png: No such file or directory"},
        {"out.png", {"--params", "missing/record"}, "cannot write the settings record missing/record: No such file or directory"},
        {"out.png", {"--preview", "missing/p.png"}, "--preview missing/p.png: No such file or directory"},
        // A folder of the system's takes no new file, whoever asks: the kernel says so when one is made.
        {"/proc/self/fd/9.png", {}, "/proc/self/fd/9.png: its folder takes no new file (" +
                                        std::string(geteuid() == 0 ? "No such file or directory" : "Permission denied") + ")"},
        {"/dev/pts/y.png", {}, "/dev/pts/y.png: its folder takes no new file (Permission denied)"},
        // A folder of message queues makes a file but takes no byte into it.
        {"MQUEUE/y.png", {}, "MQUEUE/y.png: its folder takes no new file (Invalid argument)"},
    };
    // The message queues' file system, mounted in a folder of the test's own (root may mount it).
    const fs::path queues = MakeScratchFolder("ov-mqueue-");
    const bool mounted = mount("none", queues.c_str(), "mqueue", 0, nullptr) == 0;
    const int mountError = errno;
    struct Unmount {
        fs::path path;
        bool mounted;
        ~Unmount() {
            if (mounted) umount(path.c_str());
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } unmount{queues, mounted};
    for (Case c : cases) {
        if (const size_t at = c.output.find("MQUEUE"); at != std::string::npos) {
            if (!mounted) {  // as another user than root, or in a container without the right to mount
                std::cout << "the message-queue row is left out: no mount (" << std::strerror(mountError) << ")\n";
                continue;
            }
            c.output.replace(at, 6, queues.string());
            c.says.replace(c.says.find("MQUEUE"), 6, queues.string());
        }
        SCOPED_TRACE(c.says);
        std::vector<std::string> args{"apply", "Test Pass Through", input, c.output, "--set", "1=9", "--save-as", "Mine",
                                      "--quiet", "--modules", modules.Folder()};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const std::vector<std::string> modulesBefore = Names(modules.Folder());
        const Output r = RunOvhost(args, dir.string());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.text, "ovhost: " + c.says + "\n");
        EXPECT_EQ(Names(modules.Folder()), modulesBefore);  // no settings file was made
        EXPECT_TRUE(Names(dir).empty());
    }
}

// Two files the run would write under one name, a picture not named .png, a picture or output that
// is a file the run reads or keeps, a link into a missing folder and a picture that is a folder: each
// is refused with one line, before a setting is saved or a file is written.
TEST_F(OutputFileTest, NamesThatWouldLoseAFileAreRefusedBeforeAnythingIsDone) {
    const std::string folder = modules.Folder();
    const std::string module = folder + "/OV Test Pass Through.q7f", settings = folder + "/Pelmar1.set";
    const std::string moduleBytes = FileText(module);
    const fs::path d = dir / "case";
    // Each row starts from the same files: the modules folder holds the module alone.
    Image image;
    std::string error;
    ASSERT_TRUE(ReadImageFile(input, image, error)) << error;
    ASSERT_TRUE(WriteImageFile(Target((dir / "one.tif").string()), image, error)) << error;
    const std::string multi = WithPages(FileText(dir / "one.tif"), 2);
    auto scene = [&] {
        fs::remove_all(d);
        fs::create_directory(d);
        fs::copy_file(input, d / "in.png");
        WriteText(d / "multi.tif", multi);
        fs::create_symlink("multi.tif", d / "lmulti.tif");
        WriteText(d / "old.png", "old");
        fs::create_hard_link(d / "old.png", d / "hard.png");
        fs::create_symlink("z.png", d / "lz.png");
        fs::create_symlink(settings, d / "set.png");  // the settings file is still to be made
        fs::create_symlink(module, d / "mod.png");
        fs::create_symlink("chain.png", d / "dl.png");
        fs::create_symlink("/nonexistent/dir/x.png", d / "chain.png");
        fs::create_directory(d / "folder.png");
        fs::remove(settings);
        WriteText(module, moduleBytes);
    };
    struct Case {
        std::vector<std::string> args;  // after the module, or the whole command line for about
        std::string says;
    };
    const Case cases[] = {
        {{"in.png", "y.png", "--params", "y.png"}, "--params y.png is the same file as the output y.png"},
        {{"in.png", "z.png", "--preview", "z.png"}, "--preview z.png is the same file as the output z.png"},
        {{"in.png", "lz.png", "--preview", "./z.png"}, "--preview ./z.png is the same file as the output lz.png"},
        {{"in.png", "old.png", "--preview", "hard.png"}, "--preview hard.png is the same file as the output old.png"},
        {{"in.png", "o.png", "--preview", "p.jpg"}, "--preview p.jpg: a picture is written as PNG, so its name must end in .png"},
        {{"in.png", "o.png", "--preview", "in.png"}, "--preview in.png is the same file as the input in.png"},
        {{"in.png", "o.png", "--params", "in.png"}, "--params in.png is the same file as the input in.png"},
        {{"in.png", "o.png", "--preview", "set.png"}, "--preview set.png is the same file as the settings file " + settings},
        {{"in.png", "o.png", "--params", settings}, "--params " + settings + " is the same file as the settings file " + settings},
        {{"in.png", "mod.png"}, "the output mod.png is the same file as the module " + module},
        {{"in.png", "dl.png"}, "dl.png: No such file or directory"},
        {{"in.png", "o.png", "--preview", "folder.png"}, "--preview folder.png: Is a directory"},
        // Only the first page of a TIFF file is filtered: the others would be lost.
        {{"multi.tif", "multi.tif"},
         "the output multi.tif is the same file as the input multi.tif, which has 2 pages; its other 1 page would be lost: "
         "ovhost filters the first page"},
        {{"multi.tif", "lmulti.tif"},
         "the output lmulti.tif is the same file as the input multi.tif, which has 2 pages; its other 1 page would be lost: "
         "ovhost filters the first page"},
        {{"about", "Test Pass Through", "--screenshot", module},
         "--screenshot " + module + ": a picture is written as PNG, so its name must end in .png"},
        {{"about", "Test Pass Through", "--screenshot", "mod.png"}, "--screenshot mod.png is the same file as the module " + module},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        scene();
        const std::vector<std::string> names = Names(d), modulesBefore = Names(folder);
        std::vector<std::string> args{"apply", "Test Pass Through"};
        if (c.args[0] == "about") args.clear();
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (args[0] == "apply") args.insert(args.end(), {"--set", "1=9", "--save-as", "Mine", "--quiet"});
        args.insert(args.end(), {"--modules", folder});
        const Output r = RunOvhost(args, d.string());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.text, "ovhost: " + c.says + "\n");
        EXPECT_EQ(Names(d), names);
        EXPECT_EQ(Names(folder), modulesBefore);  // no settings file was made
        EXPECT_EQ(FileText(d / "old.png"), "old");
        EXPECT_EQ(FileText(module), moduleBytes);
        EXPECT_EQ(FileText(d / "in.png"), FileText(input));
        EXPECT_TRUE(FileText(d / "multi.tif") == multi) << "multi.tif changed";
    }
    // What is no loss is done: the input filtered in place, an output in the modules folder, and
    // two outputs into /dev/null.
    scene();
    fs::create_symlink("/dev/null", d / "n1.png");
    fs::create_symlink("/dev/null", d / "n2.png");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"in.png", "in.png"}, {"in.png", folder + "/o.png"}, {"in.png", "n1.png", "--preview", "n2.png"},
          {"in.png", "n1.png", "--preview", "n1.png"}}) {
        SCOPED_TRACE(args[1]);
        std::vector<std::string> all{"apply", "Test Pass Through"};
        all.insert(all.end(), args.begin(), args.end());
        all.insert(all.end(), {"--quiet", "--modules", folder});
        const Output r = RunOvhost(all, d.string());
        EXPECT_EQ(r.status, 0) << r.text;
    }
    EXPECT_TRUE(HoldsPicture(d / "in.png"));
    EXPECT_TRUE(HoldsPicture(folder + "/o.png"));
}

// An 8 x 8 grey TIFF file whose first directory leads to a chain of `chained` forged directories,
// each claiming `entries` (an even number of) entries and each 8 bytes after the one before, so
// that their tables overlap: a file of a few kilobytes whose directories claim far more bytes than it holds.
std::string WithOverlappingDirectories(uint16_t entries, uint32_t chained) {
    std::string bytes("II*\0\x08\0\0\0", 8);
    const auto put = [&bytes](uint64_t value, int width) {
        for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    const uint16_t tags[][4] = {{256, 3, 1, 8}, {257, 3, 1, 8}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
                                {273, 4, 1, 0}, {277, 3, 1, 1}, {278, 3, 1, 8}, {279, 4, 1, 64}};
    const uint32_t pixel = 8 + 2 + 12 * 9 + 4, chain = (pixel + 64 + 7) / 8 * 8;
    put(9, 2);
    for (const auto& t : tags) {
        put(t[0], 2);
        put(t[1], 2);
        put(t[2], 4);
        put(t[0] == 273 ? pixel : t[3], 4);
    }
    put(chain, 4);
    bytes.append(64, '\x80');
    bytes.resize(chain, '\0');
    // Each cell holds a count; the directory at cell k reads its next one's place from cell
    // k + shift, which names cell k + 1.
    const uint32_t shift = 12u * entries / 8, cells = chained + shift + 2;
    for (uint32_t j = 0; j < cells; ++j) {
        const uint32_t next = j >= shift ? j - shift + 1 : 0;
        put(entries, 2);
        put(next >= 1 && next < chained ? chain + 8 * next : 0, 4);
        put(0, 2);
    }
    return bytes;
}

TEST_F(OutputFileTest, AMultiPageInputSaysThatItsOtherPagesWereLeftOut) {
    // The first page is filtered; a note names what was left out of the output, by kind. A chain
    // that loops back is counted to the loop, and not warned of. Filtered onto itself, a file loses
    // what was left out: a page or a transparency mask is refused, a smaller version of the image
    // only noted.
    Image image;
    std::string error;
    ASSERT_TRUE(ReadImageFile(input, image, error)) << error;
    ASSERT_TRUE(WriteImageFile(Target((dir / "one.tif").string()), image, error)) << error;
    const std::string one = FileText(dir / "one.tif");
    const struct {
        const char* name;
        std::string bytes;
        std::string note;  // what the note says, up to " was left out"
        bool refusedInPlace;
    } cases[] = {
        {"one.tif", one, "", false},
        {"two.tif", WithPages(one, 2), "has 2 pages; its other 1 page was left out", true},
        {"three.tif", WithPages(one, 3), "has 3 pages; its other 2 pages were left out", true},
        {"looped.tif", WithPages(one, 2, true), "has 2 pages; its other 1 page was left out", true},
        {"thumbnail.tif", WithImages(one, {1}),
         "has 1 page and 1 reduced-resolution image; its other 1 reduced-resolution image was left out", false},
        {"mask.tif", WithImages(one, {4}),
         "has 1 page and 1 transparency mask; its other 1 transparency mask was left out", true},
        {"reduced-mask.tif", WithImages(one, {5}),
         "has 1 page and 1 transparency mask; its other 1 transparency mask was left out", true},
        {"mixed.tif", WithImages(one, {1, 0, 4, 5, 2}),
         "has 3 pages, 2 transparency masks and 1 reduced-resolution image; its other 2 pages, 2 transparency masks and 1 "
         "reduced-resolution image were left out",
         true},
        // A chain longer than the count goes: at least what it counted, and what was not counted may
        // be pages.
        {"long.tif", WithImages(one, std::vector<uint32_t>(200000, kBare)),
         "has at least 65536 pages; all but the first were left out", true},
        {"thumbnails.tif", WithImages(one, std::vector<uint32_t>(70000, kBare | 1)),
         "has at least 1 page and 65535 reduced-resolution images; all but the first were left out", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string note = c.note.empty() ? "" : "ovhost: note: " + std::string(c.name) + " " + c.note + ": ovhost filters the first page\n";
        WriteText(dir / c.name, c.bytes);
        Output r = RunOvhost(ApplyArgs(c.name, "out.png"), dir.string());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.text, note + "wrote out.png\n");
        EXPECT_TRUE(HoldsPicture(dir / "out.png"));
        r = RunOvhost(ApplyArgs(c.name, c.name), dir.string());
        if (c.refusedInPlace) {
            const std::string has = c.note.substr(0, c.note.rfind(c.note.ends_with("were left out") ? " were" : " was"));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.text, "ovhost: the output " + std::string(c.name) + " is the same file as the input " + c.name +
                                  ", which " + has + " would be lost: ovhost filters the first page\n");
            EXPECT_TRUE(FileText(dir / c.name) == c.bytes) << "changed";
        } else {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.text, note + "wrote " + c.name + "\n");
        }
    }
    // Forged directories that overlap: the count ends once the tables it read hold more bytes than
    // the file, not after 3,001 pages (and some 36 MB read from a 36 KB file).
    WriteText(dir / "overlapping.tif", WithOverlappingDirectories(1000, 3000));
    const Output r = RunOvhost(ApplyArgs("overlapping.tif", "out.png"), dir.string());
    EXPECT_EQ(r.text.rfind("ovhost: note: overlapping.tif has at least 4 pages; all but the first were left out: ovhost "
                           "filters the first page\n",
                           0),
              0u)
        << r.text;
}

// An image sent to standard output through a link is the only thing there: the run's line goes to
// standard error.
// A file that is standard output is written into, as a pipe is: after what was written there before
// (where it was opened to append, or at its position), the file itself kept.
TEST_F(OutputFileTest, AnImageSentToStandardOutputIsAloneThere) {
    ASSERT_EQ(Apply("file.png", dir).status, 0);
    const std::string image = FileText(dir / "file.png");
    fs::create_symlink("/dev/stdout", dir / "so.png");
    const auto run = [&](const std::string& output) {
        return "'" + OvhostChild::Program() + "' apply 'Test Pass Through' '" + input + "' " + output + " --params '" +
               params + "' --repeat --quiet --modules '" + modules.Folder() + "' 2>err.txt";
    };
    // Through a link to standard output the image goes into the descriptor the run was given, also
    // where its file has no name left to work out; a name that is the file itself is replaced as any
    // file is, and holds the new image alone.
    const struct {
        const char* what;
        std::string command;
        const char* file;  // what holds the bytes afterwards
        std::string got;
        bool kept;  // the file that "got" was, not a new one
        const char* line;
    } cases[] = {
        {"a pipe", run("so.png") + " | cat > got", "got", image, true, "wrote so.png\n"},
        {"a file opened to append", "echo first > got && " + run("so.png") + " >> got", "got", "first\n" + image, true,
         "wrote so.png\n"},
        {"a file opened to write, after what the group wrote before", "{ echo first; " + run("so.png") + "; } > got", "got",
         "first\n" + image, true, "wrote so.png\n"},
        {"a file whose name was removed", "ln got kept && exec 3>>got && rm got && " + run("so.png") + " >&3", "kept",
         "old" + image, true, "wrote so.png\n"},
        {"the output's own name", "mv got got.png && " + run("got.png") + " >> got.png", "got.png", image, false,
         "wrote got.png\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "kept");
        fs::remove(dir / "got.png");
        WriteText(dir / "got", "old");
        const ino_t inode = Status(dir / "got").st_ino;
        const std::string command = "cd '" + dir.string() + "' && " + c.command;
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(FileText(dir / c.file), c.got);
        EXPECT_EQ(Status(dir / c.file).st_ino == inode, c.kept);
        EXPECT_EQ(FileText(dir / "err.txt"), c.line);
    }
}

// Started with standard input, output and error closed, ovhost gives none of their numbers to a file
// of its own (the stop's descriptor, made as its library loads; the input): each is /dev/null.
TEST_F(OutputFileTest, ClosedStandardDescriptorsAreNotGivenToFiles) {
    ASSERT_EQ(mkfifo((dir / "in.png").c_str(), 0600), 0);
    const std::string program = OvhostChild::Program(), folder = modules.Folder();
    const std::vector<std::string> args{"ovhost", "apply", "Test Pass Through", "in.png", "out.png", "--params", params,
                                        "--repeat", "--quiet", "--modules", folder};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        close(STDIN_FILENO);
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // Once ovhost waits for the input's data, every descriptor it will hold in the run is made.
    int fifo = -1;
    for (int waited = 0; waited < 30000 && fifo < 0; ++waited) {
        fifo = open((dir / "in.png").c_str(), O_WRONLY | O_NONBLOCK);
        if (fifo < 0) usleep(1000);
    }
    ASSERT_GE(fifo, 0);
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    for (const char* fd : {"0", "1", "2"}) EXPECT_EQ(LinkText(fds + fd), "/dev/null") << fd;
    bool stopMade = false;
    for (const auto& fd : fs::directory_iterator(fds)) stopMade = stopMade || LinkText(fd.path()) == "anon_inode:[eventfd]";
    EXPECT_TRUE(stopMade);
    const std::string png = FileText(input);
    fcntl(fifo, F_SETFL, 0);
    EXPECT_EQ(write(fifo, png.data(), png.size()), static_cast<ssize_t>(png.size()));
    close(fifo);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(HoldsPicture(dir / "out.png"));
}

// A single file mounted over the output's name (as containers do) cannot be renamed over: it is
// written through, and the file mounted there takes the picture.
TEST_F(OutputFileTest, AFileMountedOverTheOutputIsWrittenThrough) {
    WriteText(dir / "mounted.png", "old");
    WriteText(dir / "out.png", "under");
    if (mount((dir / "mounted.png").c_str(), (dir / "out.png").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "a file cannot be bind-mounted here (" << std::strerror(errno) << "; it needs root)";
    const Output r = Apply("out.png", dir);
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(HoldsPicture(dir / "out.png"));
    EXPECT_EQ(umount((dir / "out.png").c_str()), 0);
    EXPECT_TRUE(HoldsPicture(dir / "mounted.png"));
    EXPECT_EQ(FileText(dir / "out.png"), "under");
}

// An output in a folder that the user reaches from where they are, below a folder closed to them,
// is made and then replaced as `>` would, also through a link beside it: by the name as given and
// the link's text, not by its full path.
TEST_F(OutputFileTest, AnOutputBelowAFolderClosedToTheUserIsReplaced) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: a folder closed to uid 65534 above one open to it";
    ASSERT_EQ(access("/usr/bin/setpriv", X_OK), 0) << "no /usr/bin/setpriv";
    const fs::path open = dir / "closed" / "open";
    fs::create_directories(open);
    chmod(dir.c_str(), 0755);
    chmod((dir / "closed").c_str(), 0700);
    chmod(open.c_str(), 0777);
    fs::copy_file(input, open / "in.png");
    ASSERT_EQ(chown((open / "in.png").c_str(), kNobody, kNobody), 0);
    ChildOptions options;
    options.folder = open.string();
    options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
    options.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    fs::create_symlink("out.png", open / "link.png");
    const struct {
        const char* what;
        const char* output;
    } runs[] = {{"made", "out.png"}, {"replaced", "out.png"}, {"replaced through a link", "link.png"}, {"filtered in place", "in.png"}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        const Output r = RunOvhostChild(ApplyArgs("in.png", run.output), options);
        EXPECT_EQ(r.status, 0) << r.text;
        EXPECT_NE(r.text.find("wrote " + std::string(run.output) + "\n"), std::string::npos) << r.text;
    }
    EXPECT_TRUE(HoldsPicture(open / "out.png"));
    EXPECT_EQ(fs::symlink_status(open / "link.png").type(), fs::file_type::symlink);
}

// The settings for a child that runs where unnamed files are refused, as on NFS or vfat (the shim
// tests/common/no_unnamed_files.c, which notes each refusal in `log`).
std::vector<std::string> NoUnnamedFiles(const fs::path& log) {
    return {std::string("LD_PRELOAD=") + OV_NO_UNNAMED_FILES, "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0",
            "OV_NO_UNNAMED_LOG=" + log.string()};
}

// A regular file written through ("nobody"'s file in root's folder, which "nobody" may not write)
// gets the room for its new image before any old byte is touched: a full disk (a 480 KB file system
// in a mount namespace of the run's own), a file-size limit or a failed first write keeps the old
// image, and a file system that reserves no room is written all the same. A failure once
// old bytes are written over says that the old image is lost; one once the new image is whole says
// what is not sure. A stop before the first old byte keeps the old image; one after it lets the copy
// finish, so the file holds one image whole, and a second one ends it there. The room reserved for
// the image is given back whatever happened: the file holds the blocks that a copy of it holds.
TEST_F(OutputFileTest, AWriteThroughKeepsTheOldImageOrSaysItIsLost) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: a folder that uid 65534 may not write, holding a file of uid 65534";
    ASSERT_TRUE(ToolInstalled("/usr/bin/strace"));
    ASSERT_EQ(access("/usr/bin/setpriv", X_OK), 0) << "no /usr/bin/setpriv";
    const bool namespaces = std::system("/usr/bin/unshare -m true 2>/dev/null") == 0;
    // Noise does not compress: its PNG file is larger than the small file system, and is copied in
    // three writes of 1 MB.
    Image noise;
    noise.width = 1000;
    noise.height = 800;
    noise.planes = 3;
    noise.pixels.resize(noise.RowBytes() * noise.height);
    uint32_t state = 1;
    for (uint8_t& byte : noise.pixels) byte = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    const std::string noisy = (dir / "noise.png").string();
    std::string error;
    ASSERT_TRUE(WriteImageFile(Target(noisy), noise, error)) << error;
    ASSERT_GT(fs::file_size(noisy), 2u << 20);
    enum class After { Old, New, Lost };
    struct Case {
        std::string what;
        bool fullDisk;       // on a 480 KB file system of the run's own (a mount namespace)
        std::string inject;  // strace's, on the output
        rlim_t limit;        // the file-size limit (ulimit -f)
        int status;
        std::string says;
        After after;
    };
    const rlim_t none = RLIM_INFINITY;
    const Case cases[] = {
        {"a full disk", true, "", none, 1, "ovhost: ro/old.png: No space left on device\n", After::Old},
        // The limit holds for the scratch file too, which takes the whole image first.
        {"a file-size limit", false, "", 200 * 1024, 1, "ovhost: ro/old.png: File too large\n",
         After::Old},
        {"a file system that reserves no room", false, "inject=fallocate:error=EOPNOTSUPP", none, 0, "wrote ro/old.png\n",
         After::New},
        {"an I/O error at the first write over the old bytes", false, "inject=pwrite64:error=EIO:when=1", none, 1,
         "ovhost: ro/old.png: Input/output error\n", After::Old},
        {"an I/O error at the second write over the old bytes", false, "inject=pwrite64:error=EIO:when=2", none, 1,
         "ovhost: ro/old.png: Input/output error; ro/old.png was cut short: its old image is lost\n", After::Lost},
        {"an I/O error at the cut to the new size", false, "inject=ftruncate:error=EIO:when=1", none, 1,
         "ovhost: ro/old.png: written, but it could not be cut to its new size (Input/output error)\n", After::New},
        {"an I/O error at the flush to the disk", false, "inject=fsync:error=EIO:when=1", none, 1,
         "ovhost: ro/old.png: written, but it could not be put on the disk (Input/output error), so it may not survive a "
         "power cut\n",
         After::New},
        {"a stop as the room is taken", false, "inject=fallocate:signal=SIGTERM:when=1", none, 130,
         "ovhost: stopped; ro/old.png was not written\n", After::Old},
        {"a stop at the first write over the old bytes", false, "inject=pwrite64:signal=SIGTERM:when=1", none, 0,
         "wrote ro/old.png\n", After::New},
        {"a stop at the cut to the new size", false, "inject=ftruncate:signal=SIGTERM:when=1", none, 0, "wrote ro/old.png\n",
         After::New},
        {"a stop at every write over the old bytes", false, "inject=pwrite64:signal=SIGTERM:when=1+", none, 130,
         "ovhost: stopped; ro/old.png was cut short: its old image is lost\n", After::Lost},
    };
    const std::vector<std::string> nobody{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fullDisk && !namespaces) {
            ADD_FAILURE() << "no mount namespace can be made here (unshare -m): the full disk is not tried";
            continue;
        }
        const fs::path d = dir / "case";
        fs::remove_all(d);
        fs::create_directories(d / "ro");
        chmod(dir.c_str(), 0755);
        chmod(d.c_str(), 0755);
        chmod((d / "ro").c_str(), 0755);
        fs::copy_file(input, d / "old.png");
        ChildOptions options;
        options.folder = d.string();
        options.umask = 022;
        options.fileLimit = c.limit;
        options.environment = {"ASAN_OPTIONS=detect_leaks=0", "TMPDIR="};
        fs::path after = d / "ro/old.png";
        if (c.fullDisk) {
            after = d / "after.png";
            options.wrapper = {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                               "mount -t tmpfs -o size=480k,mode=0755 tmpfs ro && cp old.png ro/old.png && "
                               "chown 65534:65534 ro/old.png && /usr/bin/setpriv --reuid=65534 --regid=65534 "
                               "--clear-groups \"$0\" \"$@\"; s=$?; cat ro/old.png > after.png; exit $s"};
        } else {
            fs::copy_file(d / "old.png", d / "ro/old.png");
            ASSERT_EQ(chown((d / "ro/old.png").c_str(), kNobody, kNobody), 0);
            if (!c.inject.empty())
                options.wrapper = {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-P", (d / "ro/old.png").string(),
                                   "-e", c.inject};
            options.wrapper.insert(options.wrapper.end(), nobody.begin(), nobody.end());
        }
        const Output r = RunOvhostChild(ApplyArgs(noisy, "ro/old.png"), options);
        EXPECT_EQ(r.status, c.status) << r.text;
        EXPECT_EQ(r.text, c.says);
        Image got;
        switch (c.after) {
            case After::Old: EXPECT_EQ(FileText(after), FileText(d / "old.png")); break;
            case After::New: EXPECT_TRUE(ReadImageFile(after.string(), got, error) && got.pixels == noise.pixels) << error; break;
            case After::Lost: EXPECT_NE(FileText(after), FileText(d / "old.png")); break;
        }
        if (!c.fullDisk) {
            EXPECT_EQ(Names(d / "ro"), std::vector<std::string>{"old.png"});
            WriteText(d / "copy", FileText(after));
            EXPECT_EQ(Status(after).st_blocks, Status(d / "copy").st_blocks);
        }
    }
}

// A new output gets the access that the shell's `>` gives a new file in its folder (the folder's
// default access control list, else the umask), whether the file system gives unnamed files or
// not: neither wider nor narrower.
TEST_F(OutputFileTest, ANewOutputGetsTheAccessThatTheShellGives) {
    ASSERT_TRUE(ToolInstalled("/usr/bin/setfacl"));
    struct Case {
        std::string what;
        std::string defaults;  // the folder's default access control list; empty: none
        mode_t umask;
    };
    const Case cases[] = {
        {"a default list with a named user and nothing for others, umask 022", "u::rw,g::r,o::-,u:65534:rw,m::rw", 022},
        {"a default list, umask 077", "u::rw,g::rw,o::r,u:65534:rw,m::rw", 077},
        {"no default list, umask 027", "", 027},
    };
    const fs::path log = dir / "refused";
    for (const bool unnamed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what + (unnamed ? "" : ", no unnamed files"));
            const fs::path d = dir / "case";
            fs::remove_all(d);
            fs::create_directories(d);
            if (!c.defaults.empty() && std::system(("setfacl -d -m " + c.defaults + " '" + d.string() + "'").c_str()) != 0)
                GTEST_SKIP() << "the file system here takes no access control lists";
            char mask[8];
            std::snprintf(mask, sizeof(mask), "%03o", static_cast<unsigned>(c.umask));
            ASSERT_EQ(std::system(("cd '" + d.string() + "' && umask " + mask + " && : > ref.png").c_str()), 0);
            ChildOptions options;
            options.folder = d.string();
            options.umask = c.umask;
            if (!unnamed) options.environment = NoUnnamedFiles(log);
            const Output r = RunOvhostChild(ApplyArgs(input, "out.png"), options);
            EXPECT_EQ(r.status, 0) << r.text;
            EXPECT_EQ(fs::exists(log), !unnamed);
            fs::remove(log);
            EXPECT_EQ(Status(d / "out.png").st_mode & 07777, Status(d / "ref.png").st_mode & 07777);
            EXPECT_EQ(Xattr(d / "out.png", "system.posix_acl_access"), Xattr(d / "ref.png", "system.posix_acl_access"));
            EXPECT_EQ(Names(d), (std::vector<std::string>{"out.png", "ref.png"}));
        }
    }
}

// A run killed before its commit leaves no file under the output's name, nor at the end of a
// dangling link, whether the file system gives unnamed files or not. What it left there (a named
// temporary) goes with the next run, which writes the file. Where unnamed files are made no run
// leaves one, and a file of that form is the user's: it stays.
TEST_F(OutputFileTest, ARunKilledBeforeItsCommitLeavesNoFile) {
    ASSERT_TRUE(ToolInstalled("/usr/bin/strace"));
    const fs::path log = dir / "refused";
    for (const bool unnamed : {true, false}) {
        for (const bool link : {true, false}) {
            SCOPED_TRACE(std::string(link ? "a dangling link" : "a new name") + (unnamed ? "" : ", no unnamed files"));
            const fs::path d = dir / "case";
            fs::remove_all(d);
            fs::create_directories(d);
            if (link) fs::create_symlink("target.png", d / "out.png");
            const std::string temporary = link ? ".target.png.ov" : ".out.png.ov";
            WriteText(d / (temporary + "backup"), "notes");
            ChildOptions options;
            options.folder = d.string();
            options.environment = unnamed ? std::vector<std::string>{"ASAN_OPTIONS=detect_leaks=0"} : NoUnnamedFiles(log);
            // Killed as it puts the new bytes on the disk, just before they get the name.
            options.wrapper = {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=fsync:signal=SIGKILL:when=1"};
            const Output killed = RunOvhostChild(ApplyArgs(input, "out.png"), options);
            EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.text;
            std::vector<std::string> left = Names(d);
            EXPECT_EQ(std::erase(left, temporary + "backup"), unnamed ? 1u : 0u);
            EXPECT_EQ(std::erase_if(left, [&](const std::string& name) { return name.rfind(temporary, 0) == 0; }),
                      unnamed ? 0u : 1u);
            EXPECT_EQ(left, link ? std::vector<std::string>{"out.png"} : std::vector<std::string>{});
            options.wrapper.clear();
            const Output next = RunOvhostChild(ApplyArgs(input, "out.png"), options);
            EXPECT_EQ(next.status, 0) << next.text;
            std::vector<std::string> kept{"out.png"};
            if (link) kept.push_back("target.png");
            if (unnamed) kept.insert(kept.begin(), temporary + "backup");
            EXPECT_EQ(Names(d), kept);
            EXPECT_TRUE(HoldsPicture(d / (link ? "target.png" : "out.png")));
            EXPECT_EQ(fs::exists(log), !unnamed);
            fs::remove(log);
        }
    }
}

// A name changed while the run waits for its input (a FIFO) is left alone, whichever name the run
// writes (the output, a --params record that exists or is still to be made, the --preview picture):
// a link planted there (to a file of the user's), a file made or moved in where a file was or was not,
// a file moved in for the one written in place ("nobody"'s file in root's folder), a link to the
// output's folder re-pointed and a link in the middle of a dangling chain re-pointed. Nothing is
// written there, and the line says why.
TEST_F(OutputFileTest, ANameChangedDuringTheRunIsLeftAlone) {
    const bool root = geteuid() == 0;
    // A file of the user's, outside the folder the run writes in.
    const fs::path notes = dir / "notes.txt";
    WriteText(notes, "my notes");
    const std::string record = FileText(params);
    // A record of the user's other than the run's: a record is read once the input is.
    EffectParamRecord other{};
    other.Slider1 = 7;
    std::string error;
    ASSERT_TRUE(SaveRecordFile(Target((dir / "theirs.rec").string()), other, error)) << error;
    const std::string theirs = FileText(dir / "theirs.rec");
    const std::vector<std::string> repeat{"--params", params, "--repeat"};
    struct Case {
        std::string what;
        std::string output;
        std::string old;                              // the output's bytes before; empty: none
        std::function<void(const fs::path&)> change;  // while the run waits for its input
        std::vector<std::pair<std::string, std::string>> after;  // names in the case folder, with their bytes
        bool inPlace = false;
        std::vector<std::string> more{};              // the options; empty: the settings record, repeated
        std::function<void(const fs::path&)> make{};  // before the run
        std::string says{};                           // the line; empty: OUTPUT changed
    };
    const auto plantLink = [&notes, &theirs](const std::string& name, bool toRecord = false) {
        return [&notes, &theirs, name, toRecord](const fs::path& d) {
            fs::remove(d / name);
            if (toRecord) WriteText(d / "theirs.rec", theirs);
            fs::create_symlink(toRecord ? fs::path("theirs.rec") : notes, d / name);
        };
    };
    const auto moveIn = [](const std::string& name, const std::string& bytes = "mine") {
        return [name, bytes](const fs::path& d) {
            if (fs::exists(d / name)) fs::rename(d / name, d / (name + ".away"));
            WriteText(d / "mine", bytes);
            fs::rename(d / "mine", d / name);
        };
    };
    const auto repoint = [](const std::string& link, const std::string& to) {
        return [link, to](const fs::path& d) {
            fs::remove(d / link);
            fs::create_symlink(to, d / link);
        };
    };
    const std::vector<std::string> toRecord{"--params", "p.rec", "--set", "1=9"}, preview{"--set", "1=9", "--preview", "p.png"};
    const auto existingRecord = [&record](const fs::path& d) { WriteText(d / "p.rec", record); };
    const std::string recordSays =
        "ovhost: the settings record p.rec changed while the image was made; it was left alone; out.png was written\n";
    const std::string previewSays =
        "ovhost: in the dialog: screenshot p.png: the picture p.png changed while the image was made; it was left alone\n";
    const std::pair<std::string, std::string> in{"in.png", ""}, ro{"ro", ""}, out{"out.png", "(image)"};
    const Case cases[] = {
        {"a link planted at a new output", "out.png", "", plantLink("out.png"), {in, {"out.png", "my notes"}, ro}},
        {"a link planted for an existing output", "out.png", "old", plantLink("out.png"), {in, {"out.png", "my notes"}, ro}},
        {"a file made at a new output", "out.png", "", [](const fs::path& d) { WriteText(d / "out.png", "mine"); },
         {in, {"out.png", "mine"}, ro}},
        {"a file moved in for an existing output", "out.png", "old", moveIn("out.png"),
         {in, {"out.png", "mine"}, {"out.png.away", "old"}, ro}},
        {"a file moved in for one written in place", "ro/old.png", "old", moveIn("ro/old.png"),
         {in, ro, {"ro/old.png", "mine"}, {"ro/old.png.away", "old"}}, true},
        {"a link planted at a record that exists", "out.png", "", plantLink("p.rec", true),
         {in, out, {"p.rec", "(theirs)"}, ro, {"theirs.rec", "(theirs)"}}, false, toRecord, existingRecord, recordSays},
        {"a file moved in for a record that exists", "out.png", "", moveIn("p.rec", theirs),
         {in, out, {"p.rec", "(theirs)"}, {"p.rec.away", "(record)"}, ro}, false, toRecord, existingRecord, recordSays},
        {"a link planted at a new record", "out.png", "", plantLink("p.rec", true),
         {in, out, {"p.rec", "(theirs)"}, ro, {"theirs.rec", "(theirs)"}}, false, toRecord, nullptr, recordSays},
        {"a file moved in at a new record", "out.png", "", moveIn("p.rec", theirs), {in, out, {"p.rec", "(theirs)"}, ro}, false,
         toRecord, nullptr, recordSays},
        {"a link planted at the picture", "out.png", "", plantLink("p.png"), {in, {"p.png", "my notes"}, ro}, false, preview,
         nullptr, previewSays},
        {"a file moved in at the picture", "out.png", "", moveIn("p.png"), {in, {"p.png", "mine"}, ro}, false, preview, nullptr,
         previewSays},
        {"the link to the output's folder re-pointed", "cur/out.png", "", repoint("cur", "v2"),
         {{"cur", ""}, in, ro, {"v1", ""}, {"v2", ""}}, false, {},
         [](const fs::path& d) {
             fs::create_directories(d / "v1");
             fs::create_directories(d / "v2");
             fs::create_symlink("v1", d / "cur");
         }},
        {"a link in the middle of a dangling chain re-pointed", "l1.png", "", repoint("sub/l2", "../other.png"),
         {in, {"l1.png", ""}, ro, {"sub", ""}, {"sub/l2", ""}}, false, {},
         [](const fs::path& d) {
             fs::create_directories(d / "sub");
             fs::create_symlink("sub/l2", d / "l1.png");
             fs::create_symlink("../target.png", d / "sub/l2");
         }},
        {"the output's folder removed", "gone/out.png", "", [](const fs::path& d) { fs::remove(d / "gone"); }, {in, ro}, false, {},
         [](const fs::path& d) { fs::create_directories(d / "gone"); },
         "ovhost: gone/out.png: its folder was removed while the image was made\n"},
    };
    // What a name holds: the image or the record that a run wrote, else its bytes.
    const auto shown = [&record, &theirs](const fs::path& path) {
        if (!fs::is_regular_file(path)) return std::string();
        const std::string bytes = FileText(path);
        return bytes.rfind("\x89PNG", 0) == 0 ? std::string("(image)")
               : bytes == record              ? std::string("(record)")
               : bytes == theirs              ? std::string("(theirs)")
                                              : bytes;
    };
    for (const Case& c : cases) {
        if (c.inPlace && !root) continue;
        SCOPED_TRACE(c.what);
        const fs::path d = dir / "case";
        fs::remove_all(d);
        fs::create_directories(d / "ro");
        chmod(dir.c_str(), 0755);
        chmod(d.c_str(), 0755);
        if (c.make) c.make(d);
        if (!c.old.empty()) WriteText(d / c.output, c.old);
        if (c.inPlace) {
            ASSERT_EQ(chown((d / c.output).c_str(), kNobody, kNobody), 0);
        }
        ASSERT_EQ(mkfifo((d / "in.png").c_str(), 0644), 0);
        ChildOptions options;
        options.folder = d.string();
        options.asNobody = c.inPlace;
        std::vector<std::string> args{"apply", "Test Pass Through", "in.png", c.output, "--quiet", "--modules", modules.Folder()};
        args.insert(args.end(), c.more.empty() ? repeat.begin() : c.more.begin(), c.more.empty() ? repeat.end() : c.more.end());
        OvhostChild run(args, options);
        // Once ovhost reads its input, its up-front check is done.
        int fifo = -1;
        for (int waited = 0; waited < 60000 && fifo < 0; ++waited) {
            fifo = open((d / "in.png").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fifo < 0) usleep(1000);
        }
        ASSERT_GE(fifo, 0);
        c.change(d);
        const std::string png = FileText(input);
        fcntl(fifo, F_SETFL, 0);
        EXPECT_EQ(write(fifo, png.data(), png.size()), static_cast<ssize_t>(png.size()));
        close(fifo);
        const Output r = run.Wait();
        EXPECT_EQ(r.status, 1) << r.text;
        EXPECT_EQ(r.text, c.says.empty() ? "ovhost: " + c.output + " changed while the image was made; it was left alone\n" : c.says);
        std::vector<std::pair<std::string, std::string>> after;
        for (const std::string& name : Names(d)) after.emplace_back(name, shown(d / name));
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(FileText(notes), "my notes");
    }
}

// The dialog's picture is written as the output is: a FIFO given as the picture stays a FIFO and its
// reader gets the picture; a failed write of it is said once.
TEST_F(OutputFileTest, TheDialogsPictureIsWrittenAsTheOutputIs) {
    ASSERT_EQ(mkfifo((dir / "p.png").c_str(), 0600), 0);
    FifoReader reader(dir / "p.png");
    const Output r = RunOvhost({"apply", "Test Pass Through", input, "out.png", "--set", "1=9", "--preview", "p.png", "--quiet",
                                "--modules", modules.Folder()},
                               dir.string());
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_EQ(reader.Finish().substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));
    struct stat st {};
    EXPECT_EQ(lstat((dir / "p.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // A picture that meets a file-size limit (ulimit -f) is said on one line, without the library's.
    ChildOptions small;
    small.folder = dir.string();
    small.fileLimit = 1024;
    const Output limited = RunOvhostChild({"apply", "Test Pass Through", input, "out.png", "--set", "1=9", "--preview",
                                           "small.png", "--quiet", "--modules", modules.Folder()},
                                          small);
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.text, "ovhost: in the dialog: screenshot small.png: cannot write the picture small.png: File too large\n");
    EXPECT_FALSE(fs::exists(dir / "small.png"));
}

// A picture given as a pipe (as the shell's >(...) names one, /dev/fd/N) needs no .png ending: its
// reader gets the picture.
TEST_F(OutputFileTest, APictureGoesIntoAPipe) {
    const std::vector<std::vector<std::string>> commands{
        {"apply", "Test Pass Through", input, "out.png", "--set", "1=9", "--quiet", "--preview"},
        {"about", "Test Pass Through", "--screenshot"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);  // inherited by ovhost, as the shell passes >(...)
        std::vector<std::string> args = command;
        args.insert(args.end(), {"/dev/fd/" + std::to_string(ends[1]), "--modules", modules.Folder()});
        ChildOptions options;
        options.folder = dir.string();
        OvhostChild run(args, options);
        close(ends[1]);
        std::string got;
        char buffer[65536];
        for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
        close(ends[0]);
        const Output r = run.Wait();
        EXPECT_EQ(r.status, 0) << r.text;
        EXPECT_EQ(got.substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));
    }
}

TEST_F(OutputFileTest, DoubleDashEndsTheOptionsAndHelpPrintsTheUsage) {
    fs::copy_file(input, dir / "-in.png");
    const std::string folder = modules.Folder();
    const std::vector<std::string> run = {"apply", "Test Pass Through", "--params", params, "--repeat", "--modules", folder};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = run;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    Output r = RunOvhost(with({"--quiet", "--", "-in.png", "-x.png"}), dir.string());
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_TRUE(HoldsPicture(dir / "-x.png"));
    // After "--" an option's name is a name: a fourth one is too many.
    r = RunOvhost(with({"--", "-in.png", "-y.png", "--quiet"}), dir.string());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.text.rfind("ovhost: too many arguments\n", 0), 0u) << r.text;
    EXPECT_FALSE(fs::exists(dir / "-y.png"));
    // The usage on standard output, nothing on standard error, status 0.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"apply", "--help"}, with({"x.png", "--help"})}) {
        SCOPED_TRACE(args.back());
        r = RunOvhost(args, dir.string(), false, false);
        EXPECT_EQ(r.status, 0) << r.text;
        EXPECT_EQ(r.text.rfind("usage:\n  ovhost list", 0), 0u) << r.text;
        EXPECT_EQ(RunOvhost(args, dir.string()).text, r.text);
    }
}

void StopOnInterrupt(int) { RequestStop(); }

TEST(OutputFileDialog, ASettingSavedBeforeCtrlCStaysSaved) {
    // Ctrl-C ends the dialog as Cancel does: a setting saved in it stays in the settings file.
    const PrivateModules modules(OV_TEST_MODULE_DIR, {"OV Test Box Window.q7f"});
    std::string error;
    auto module = Module::Load(modules.File("OV Test Box Window.q7f"), error);
    ASSERT_NE(module, nullptr) << error;
    struct sigaction stop {}, previous {};
    stop.sa_handler = StopOnInterrupt;
    sigemptyset(&stop.sa_mask);
    ASSERT_EQ(sigaction(SIGINT, &stop, &previous), 0);
    Image image;
    image.width = image.height = 16;
    image.planes = 1;
    image.pixels.assign(256, 50);
    RunOptions options;
    for (const bool interrupt : {true, false}) {
        SCOPED_TRACE(interrupt ? "Ctrl-C" : "Cancel");
        const std::string name = interrupt ? "Kept" : "Cancelled";
        HostSession session(module->Entry());
        ClearUserActions();
        ClearUserActionProblems();
        QueueUserActions("scroll 417 thumb 9\npress 404\ntype 101 \"" + name + "\"\npress 1\n");
        if (interrupt) QueueUserCallback([](WindowHandle) { raise(SIGINT); });
        else QueueUserActions("press 2\n");
        QueueUserActions("press 1\n");  // never taken
        EXPECT_EQ(session.Run(image, options).result, ShellStopped);
        EXPECT_EQ(PendingUserActions(), 1u);
        ClearStopRequest();
        // The next dialog offers the setting with its value.
        ClearUserActions();
        QueueUserActions("choose 402 \"" + name + "\"\npress 1\n");
        EXPECT_TRUE(session.Run(image, options).Ok());
        EXPECT_TRUE(UserActionProblems().empty()) << UserActionProblems().front();
        ASSERT_NE(session.Record(), nullptr);
        EXPECT_EQ(session.Record()->Slider1, 9);
    }
    ClearUserActions();
    EXPECT_EQ(sigaction(SIGINT, &previous, nullptr), 0);
}

}  // namespace
