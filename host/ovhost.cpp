// ovhost: the host stand-in. Lists plug-in modules, shows their About box, and applies an effect to
// an image file by driving the module through the plug-in interface as the host image editor does.
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/dialog_options.h"
#include "host/driver.h"
#include "host/output_names.h"
#include "platform/replace_file.h"
#include "platform/charset.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/ui.h"
#include "platform/window.h"

namespace fs = std::filesystem;
using namespace ovhost;

namespace {

// Ctrl-C, SIGTERM, a closed terminal (SIGHUP) and SIGQUIT ask for the one stop (platform/stop.h):
// the module's next abort check, the open dialogs (which end as Cancel), the image reader and
// writer, the settings record read, a Glass texture read and every wait see it.
void OnInterrupt(int) { RequestStop(); }

void CatchStops() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: an open or read blocked on a FIFO returns EINTR, and the loop around it sees the
    // stop; every loop that reads or writes retries EINTR only while no stop was asked for.
    action.sa_flags = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        // A signal ignored from the start stays ignored: a background job of a non-interactive shell
        // ignores SIGINT and SIGQUIT, and nohup ignores SIGHUP.
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

// A program started with standard input, output or error closed (`>&-`) would give that number to
// the first file it opens (an output, the stop's descriptor), and the lines meant for the user would
// be written into it. Each closed one is opened on /dev/null (or, without /dev/null, held by a
// descriptor that takes no bytes) before anything else is opened.
void HoldStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number is taken, and every lower one is open: the open gets `fd`.
        if (open("/dev/null", O_RDWR) < 0) open("/", O_PATH | O_DIRECTORY);
    }
}

const char* const kUsage =
    "usage:\n"
    "  ovhost list [FOLDER]\n"
    "  ovhost about MODULE [--screenshot PNG] [--interactive]\n"
    "  ovhost apply MODULE [INPUT [OUTPUT]] [options]\n"
    "  ovhost --help\n"
    "\n"
    "The About box closes by itself after the screenshot, unless --interactive shows it in an X11\n"
    "window, where the person at the screen closes it (the screenshot then shows what X displays).\n"
    "\n"
    "MODULE is a module file or an effect name (\"Emboss\", \"OV Emboss\") from the modules folder.\n"
    "Without INPUT the bundled sample photograph is used; without OUTPUT the result is written as\n"
    "<input name>-<effect>.png in the current folder. INPUT is a PNG, JPEG or TIFF file, known by its\n"
    "content; OUTPUT's ending chooses its format: .png, .jpg or .jpeg (JPEG at quality 92), .tif or\n"
    ".tiff (TIFF, uncompressed). A link to /dev/stdout with such an ending (ln -s /dev/stdout out.png)\n"
    "writes the image to standard output, and the \"wrote\" line to standard error.\n"
    "\n"
    "options of apply (list takes --modules too; about takes --modules, --screenshot and --interactive):\n"
    "  --rect TOP,LEFT,BOTTOM,RIGHT  the selection to filter (default: the whole image)\n"
    "  --fore R,G,B                  foreground colour (default 0,0,0)\n"
    "  --back R,G,B                  background colour (default 255,255,255)\n"
    "  --memory BYTES                memory the host offers the module (default 268435456)\n"
    "  --quiet                       no progress bar\n"
    "  --params FILE                 keep the effect's settings record in FILE between runs\n"
    "  --repeat                      run again with the settings kept in --params FILE, without the\n"
    "                                dialog: not with --interactive or the options of the two dialogs\n"
    "                                below (status 2)\n"
    "  --modules FOLDER              where to look for modules (default: $OV_MODULES, else the\n"
    "                                modules folder beside the program's folder, else the installed\n"
    "                                one, " OV_INSTALLED_MODULES " from the program's folder); each\n"
    "                                edition's saved settings are kept there, in Pelmar1.set or\n"
    "                                Pelmar3.set\n"
    "  --                            the options end: what follows is MODULE, INPUT or OUTPUT, even\n"
    "                                a name starting with - (\"-x.png\")\n"
    "\n"
    "In the effect's settings dialog (headless: these act as a user would, then Apply is pressed):\n"
    "  --setting NAME                choose the saved setting NAME\n"
    "  --set CONTROL=VALUE           move a control's slider to VALUE (the dialog clamps it to the\n"
    "                                control's range, as the slider does), pick the item VALUE of a\n"
    "                                list, or choose the colour R,G,B (0 to 255 each) with a colour\n"
    "                                button; CONTROL is the control's label or its row number 1 to 3\n"
    "  --remove NAME                 remove the saved setting NAME\n"
    "  --save-as NAME                save the values as the setting NAME (replacing one of that name)\n"
    "  --preview PNG                 press Preview and save a screenshot of the dialog as PNG\n"
    "  --interactive                 show the dialog in an X11 window for a person instead: not with\n"
    "                                --repeat or the other options of this dialog or the surface\n"
    "                                dialog (status 2)\n"
    "\n"
    "In the surface dialog that the settings dialog's \"Surface Controls\" button opens (Glass),\n"
    "as a user would, then OK:\n"
    "  --surface KIND                choose the texture KIND by its list text or its index, 0 to 4:\n"
    "                                \"Blocks\", \"Canvas\", \"Frosted\", \"Tiny Lens\", or \"TIFF File...\"\n"
    "                                with --surface-file\n"
    "  --surface-scale N             set the scaling to N percent, 50 to 200\n"
    "  --surface-invert              check \"Invert Surface\"\n"
    "  --surface-file PATH           choose \"TIFF File...\" and pick PATH in the file chooser\n"
    "\n"
    "Exit status: 0 when the command was done (the output written); 1 when something could not be\n"
    "done, said in one \"ovhost:\" line; 1 also after the output was written, when the last line says\n"
    "what was lost: a setting saved or removed (by --save-as, --remove or in the dialog) that the\n"
    "settings file did not take, the --params record not saved (or not surely on the disk), or an\n"
    "output written but not surely on the disk (it may not survive a power cut) or, written in place,\n"
    "not cut to its new size; 2 for a command line ovhost cannot take, with this usage; 130 when\n"
    "stopped by SIGINT (Ctrl-C), SIGTERM, SIGHUP or SIGQUIT.\n";

struct Args {
    std::string command;
    std::vector<std::string> positional;
    RunOptions run;
    std::string paramsFile;
    std::string modulesFolder;
    bool repeat = false;
    bool quiet = false;
    bool interactive = false;
    std::string screenshot;
    DialogChoices dialog;
    bool HasDialogChoices() const {
        return !dialog.set.empty() || dialog.setting || dialog.remove || dialog.saveAs || dialog.previewPng ||
               dialog.HasSurfaceChoices();
    }
};

[[noreturn]] void UsageError(const std::string& message) {
    std::cerr << "ovhost: " << message << "\n\n" << kUsage;
    std::exit(2);
}

[[noreturn]] void ShowUsage() {
    std::cout << kUsage;
    std::exit(0);
}

// The `count` comma-separated whole numbers of an option's value; `what` says what the option takes
// ("a number of bytes", "3 whole numbers, R,G,B") in the line that refuses another value.
std::vector<long> Numbers(const std::string& text, size_t count, const std::string& option, const std::string& what) {
    const std::string refusal = option + " takes " + what + ", not \"" + text + "\"";
    std::vector<long> values;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = text.find(',', at);
        const std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(part.c_str(), &end, 10);
        if (part.empty() || *end != '\0' || errno != 0) UsageError(refusal);
        values.push_back(v);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    if (values.size() != count) UsageError(refusal);
    return values;
}

void Colour(const std::string& text, const std::string& option, uint8_t out[3]) {
    const auto v = Numbers(text, 3, option, "3 whole numbers, R,G,B");
    for (int i = 0; i < 3; ++i) {
        if (v[i] < 0 || v[i] > 255) UsageError(option + " components go from 0 to 255: " + text);
        out[i] = static_cast<uint8_t>(v[i]);
    }
}

// The options and the commands that take them. An option given to a command that does not take it
// is refused rather than ignored: the run would not do what the command line asks.
enum Command : unsigned { kList = 1, kAbout = 2, kApply = 4 };
struct OptionUse {
    std::string_view option;
    unsigned commands;
};
constexpr OptionUse kOptionUses[] = {
    {"--modules", kList | kAbout | kApply}, {"--screenshot", kAbout}, {"--interactive", kAbout | kApply},
    {"--rect", kApply}, {"--fore", kApply}, {"--back", kApply}, {"--memory", kApply}, {"--params", kApply},
    {"--repeat", kApply}, {"--quiet", kApply}, {"--set", kApply}, {"--setting", kApply}, {"--save-as", kApply},
    {"--remove", kApply}, {"--preview", kApply}, {"--surface", kApply}, {"--surface-scale", kApply},
    {"--surface-invert", kApply}, {"--surface-file", kApply},
};
constexpr std::pair<Command, std::string_view> kCommands[] = {{kList, "list"}, {kAbout, "about"}, {kApply, "apply"}};

void CheckCommandTakes(const std::string& command, const std::string& option) {
    for (const OptionUse& use : kOptionUses) {
        if (use.option != option) continue;
        std::string takers;
        for (const auto& [bit, name] : kCommands) {
            if ((use.commands & bit) == 0) continue;
            if (name == command) return;
            if (!takers.empty()) takers += " and ";
            takers += name;
        }
        UsageError(option + " is an option of " + takers + ", not of " + command);
    }
}

Args Parse(int argc, char** argv) {
    Args a;
    if (argc < 2) UsageError("no command");
    a.command = argv[1];
    if (a.command == "--help" || a.command == "-h") ShowUsage();
    if (a.command != "list" && a.command != "about" && a.command != "apply") UsageError("unknown command " + a.command);
    bool optionsEnded = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded) {
            a.positional.push_back(arg);
            continue;
        }
        CheckCommandTakes(a.command, arg);
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) UsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--rect") {
            const auto v = Numbers(value(), 4, arg, "4 whole numbers, TOP,LEFT,BOTTOM,RIGHT");
            for (long x : v)
                if (x < 0 || x > 32767) UsageError("--rect values go from 0 to 32767");
            a.run.selection = Rect16{static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]), static_cast<int16_t>(v[2]),
                                     static_cast<int16_t>(v[3])};
        } else if (arg == "--fore") {
            Colour(value(), arg, a.run.foreground);
        } else if (arg == "--back") {
            Colour(value(), arg, a.run.background);
        } else if (arg == "--memory") {
            const auto v = Numbers(value(), 1, arg, "a number of bytes");
            if (v[0] < 0 || v[0] > INT32_MAX) UsageError("--memory goes from 0 to 2147483647");
            a.run.memoryAvailable = static_cast<int32_t>(v[0]);
        } else if (arg == "--params") {
            a.paramsFile = value();
        } else if (arg == "--repeat") {
            a.repeat = true;
        } else if (arg == "--modules") {
            a.modulesFolder = value();
        } else if (arg == "--quiet") {
            a.quiet = true;
        } else if (arg == "--set") {
            const std::string v = value();
            const size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0) UsageError("--set takes CONTROL=VALUE: " + v);
            a.dialog.set.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (arg == "--setting") {
            a.dialog.setting = value();
        } else if (arg == "--save-as") {
            a.dialog.saveAs = value();
        } else if (arg == "--remove") {
            a.dialog.remove = value();
        } else if (arg == "--preview") {
            a.dialog.previewPng = value();
        } else if (arg == "--surface") {
            a.dialog.surfaceKind = value();
        } else if (arg == "--surface-scale") {
            a.dialog.surfaceScale = value();
        } else if (arg == "--surface-invert") {
            a.dialog.surfaceInvert = true;
        } else if (arg == "--surface-file") {
            a.dialog.surfaceFile = value();
        } else if (arg == "--screenshot") {
            a.screenshot = value();
        } else if (arg == "--interactive") {
            a.interactive = true;
        } else if (arg == "--help" || arg == "-h") {
            ShowUsage();
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            UsageError("unknown option " + arg);
        } else {
            a.positional.push_back(arg);
        }
    }
    return a;
}

fs::path ExecutableFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

std::string ModulesFolder(const Args& a) {
    if (!a.modulesFolder.empty()) return a.modulesFolder;
    if (const char* env = std::getenv("OV_MODULES"); env != nullptr && *env != '\0') return env;
    // In a build tree the modules folder is beside the program's folder (bin/ and modules/); installed,
    // it is where the install put it, at a fixed path from the program (bin/ and lib/orvanta/modules/).
    const fs::path beside = ExecutableFolder().parent_path() / "modules";
    const fs::path installed = (ExecutableFolder() / OV_INSTALLED_MODULES).lexically_normal();
    std::error_code ec;
    if (!fs::is_directory(beside, ec) && fs::is_directory(installed, ec)) return installed.string();
    return beside.string();
}

// The bundled sample photograph: installed at its path from the program, or in the source tree.
std::string SamplePhoto() {
    for (const fs::path& candidate : {ExecutableFolder() / OV_INSTALLED_SAMPLES / "coffee.png", fs::path(OV_SAMPLES_DIR) / "coffee.png"}) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return fs::weakly_canonical(candidate).string();
    }
    return (fs::path(OV_SAMPLES_DIR) / "coffee.png").string();
}

int Fail(const std::string& message) {
    std::cerr << "ovhost: " << message << "\n";
    return 1;
}

// --interactive could not open the display: none was named, or the one named did not answer.
int NoDisplay() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return Fail("--interactive needs an X display (DISPLAY)");
    return Fail(std::string("--interactive: the X display \"") + display + "\" could not be opened");
}

// The effect's name as the user knows it, in UTF-8: the menu entry as the menu shows it ("&&" is one
// "&", a lone "&" marks the next letter), without the family's "OV " before it and the "..." of a
// command that opens a dialog.
std::string EffectName(std::string menu) {
    if (menu.size() > 3 && menu.compare(menu.size() - 3, 3, "...") == 0) menu.resize(menu.size() - 3);
    if (menu.size() > 3 && menu.compare(0, 3, "OV ") == 0) menu.erase(0, 3);
    std::string name;
    for (size_t i = 0; i < menu.size(); ++i) {
        if (menu[i] == '&' && i + 1 < menu.size()) ++i;
        name.push_back(menu[i]);
    }
    return cp1252::ToUtf8(name);
}

int List(const Args& a) {
    if (a.positional.size() > 1) UsageError("too many arguments");
    if (!a.positional.empty() && !a.modulesFolder.empty()) UsageError("list takes a FOLDER or --modules FOLDER, not both");
    const std::string folder = a.positional.empty() ? ModulesFolder(a) : a.positional[0];
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return Fail("no modules folder " + folder);
    const auto modules = ListModules(folder);
    if (modules.empty()) {
        std::cout << "no modules in " << folder << "\n";
        return 0;
    }
    for (const ModuleInfo& m : modules)
        std::printf("%-26s %-22s %-8s %-6s %s\n", EffectName(m.menuName).c_str(), m.category.c_str(), m.edition.c_str(),
                    m.version.c_str(), fs::path(m.path).filename().c_str());
    return 0;
}

std::unique_ptr<Module> LoadNamedModule(const Args& a, std::string& error) {
    if (a.positional.empty()) UsageError("name a module");
    const auto path = FindModule(a.positional[0], ModulesFolder(a), error);
    if (!path) return nullptr;
    return Module::Load(*path, error);
}

int About(const Args& a) {
    if (a.positional.size() > 1) UsageError("too many arguments");
    // Ctrl-C (or SIGTERM) closes the box as Cancel does, and the run says that it stopped.
    CatchStops();
    std::string error;
    auto module = LoadNamedModule(a, error);
    if (!module) return Fail(error);
    HostSession session(module->Entry());
    void* mainWindow = nullptr;
    ClearUserActions();
    if (a.interactive && !SelectDisplayBackend(DisplayBackend::X11)) return NoDisplay();
    // The picture's name is asked about before the box is shown, and the file it found goes over.
    auto picture = std::make_shared<FileTarget>();
    if (!a.screenshot.empty()) {
        if (const std::string problem = PictureNameProblem("--screenshot", a.screenshot); !problem.empty()) return Fail(problem);
        if (std::string why; !CheckWritable(a.screenshot, *picture, why)) return Fail(a.screenshot + ": " + why);
        std::vector<NamedFile> named{{"--screenshot " + a.screenshot, a.screenshot, NamedFile::kWritten}};
        for (NamedFile& file : ModuleFiles(module->Path())) named.push_back(std::move(file));
        if (const std::string same = SameFileProblem(named); !same.empty()) return Fail(same);
    }
    if (!a.screenshot.empty() && !QueueUserAction({"screenshot", a.screenshot}, &error, picture))
        return Fail("cannot take the screenshot path: " + error);
    if (!a.interactive) QueueUserAction({"press", "1"});  // headless, the box is closed with OK
    const int16_t result = session.About(&mainWindow);
    if (StopRequested()) {
        Fail("stopped");
        return 130;
    }
    if (DisplayLost()) return Fail("the X display was lost");
    if (!UserActionProblems().empty()) return Fail(UserActionProblems().front());
    if (result != 1) return Fail("the About box could not be shown");
    return 0;
}

std::string Slug(const std::string& moduleFile) {
    std::string name = fs::path(moduleFile).stem().string();
    if (name.rfind("OV ", 0) == 0) name = name.substr(3);
    std::string slug;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) slug.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        else if (!slug.empty() && slug.back() != '-') slug.push_back('-');
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return slug;
}

class ProgressBar {
public:
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}
    ~ProgressBar() { Finish(); }
    void Update(int32_t done, int32_t total) {
        if (!enabled_ || total <= 0) return;
        const int percent = static_cast<int>(std::min<int64_t>(100, std::max<int64_t>(0, int64_t{done} * 100 / total)));
        if (percent == last_) return;
        last_ = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(), std::string(kWidth - filled, ' ').c_str(), percent);
        std::fflush(stderr);
        shown_ = true;
    }
    void Finish() {
        if (shown_) std::fputc('\n', stderr);
        shown_ = false;
    }

private:
    bool enabled_;
    bool shown_ = false;
    int last_ = -1;
};

int Apply(Args& a) {
    if (a.positional.size() > 3) UsageError("too many arguments");
    if (a.repeat && a.paramsFile.empty()) UsageError("--repeat needs --params FILE with the settings of an earlier run");
    if (a.repeat && (a.interactive || a.HasDialogChoices())) UsageError("--repeat runs without the dialog");
    if (a.interactive && a.HasDialogChoices()) UsageError("--interactive leaves the dialog to the person at the screen");
    if (std::string why; !EncodeSettingNames(&a.dialog, &why)) return Fail(why + "; nothing was written");
    const std::string input = a.positional.size() > 1 ? a.positional[1] : SamplePhoto();
    // From here on Ctrl-C (or SIGTERM) stops the run cleanly instead of killing the program.
    CatchStops();
    std::string error;
    auto module = LoadNamedModule(a, error);
    if (!module) return Fail(error);
    const std::string output = a.positional.size() > 2
                                   ? a.positional[2]
                                   : fs::path(input).stem().string() + "-" + Slug(module->Path()) + ".png";
    if (!IsWritableImagePath(output)) return Fail(output + ": unknown output format (use .png, .jpg or .tif)");
    if (const std::string problem = a.dialog.previewPng ? PictureNameProblem("--preview", *a.dialog.previewPng) : "";
        !problem.empty())
        return Fail(problem);
    // Every name the run writes is asked about before the dialog may save a setting, and each writer
    // is given what its check found. A settings record that exists need not be written (an unchanged
    // one is not): what keeps it from being written is said only when it must be.
    FileTarget outputTarget, recordTarget;
    std::string recordProblem;
    if (std::string why; !CheckWritable(output, outputTarget, why)) return Fail(output + ": " + why);
    if (a.dialog.previewPng) {
        auto preview = std::make_shared<FileTarget>();
        if (std::string why; !CheckWritable(*a.dialog.previewPng, *preview, why))
            return Fail("--preview " + *a.dialog.previewPng + ": " + why);
        a.dialog.previewTarget = std::move(preview);
    }
    if (std::error_code ec; !a.paramsFile.empty() && !CheckWritable(a.paramsFile, recordTarget, recordProblem)) {
        recordProblem = "cannot write the settings record " + a.paramsFile + ": " + recordProblem;
        if (!a.repeat && !fs::exists(a.paramsFile, ec)) return Fail(recordProblem);
    }
    // No file the run writes may be another it names: each would be lost under the next.
    std::vector<NamedFile> named{{"the output " + output, output, NamedFile::kOutput}};
    if (!a.paramsFile.empty()) named.push_back({"--params " + a.paramsFile, a.paramsFile, NamedFile::kWritten});
    if (a.dialog.previewPng) named.push_back({"--preview " + *a.dialog.previewPng, *a.dialog.previewPng, NamedFile::kWritten});
    named.push_back({"the input " + input, input, NamedFile::kInput});
    if (a.dialog.surfaceFile) named.push_back({"--surface-file " + *a.dialog.surfaceFile, *a.dialog.surfaceFile, NamedFile::kRead});
    for (NamedFile& file : ModuleFiles(module->Path())) named.push_back(std::move(file));
    if (const std::string same = SameFileProblem(named); !same.empty()) return Fail(same);
    // A file written to standard output keeps its bytes alone there: the run's own line goes to
    // standard error instead.
    const bool outputIsStandard = std::any_of(named.begin(), named.end(), [](const NamedFile& file) {
        return file.use != NamedFile::kInput && file.use != NamedFile::kRead && IsStandardOutput(file.path);
    });
    // A setting the settings file did not take (below) is said before the line of a stop, too.
    std::string notSaved;
    auto stopped = [&output, &notSaved](const char* what = " was not written") {
        if (!notSaved.empty()) Fail(notSaved);
        Fail("stopped; " + output + what);
        return 130;
    };

    // The display is asked for before the input is read: a run that cannot show its dialog ends at once.
    if (a.interactive && !SelectDisplayBackend(DisplayBackend::X11)) return NoDisplay();

    Image image;
    if (!ReadImageFile(input, image, error)) return StopRequested() ? stopped() : Fail(error);
    if (const auto& r = a.run.selection) {
        const std::string problem = SelectionProblem(*r, image.width, image.height);
        if (!problem.empty())
            return Fail("--rect " + std::to_string(r->top) + "," + std::to_string(r->left) + "," + std::to_string(r->bottom) +
                        "," + std::to_string(r->right) + " " + problem);
    }
    // Only the first page of a TIFF file is filtered: its other pages, transparency masks and
    // reduced-resolution images are left out of the output. An output that is the input would lose
    // them: a page or a mask (or images not counted) is not given up for that; a smaller version of
    // the image is, with the note.
    if (const ImageMetadata& m = image.meta; m.pages > 1 || m.masks > 0 || m.reduced > 0) {
        const auto count = [](uint32_t n, const std::string& kind) {
            return std::to_string(n) + " " + kind + (n == 1 ? "" : "s");
        };
        std::vector<std::string> has{count(m.pages, "page")}, others;
        if (m.pages > 1) others.push_back(count(m.pages - 1, "page"));
        for (const auto& [n, kind] : {std::pair{m.masks, "transparency mask"}, {m.reduced, "reduced-resolution image"}}) {
            if (n == 0) continue;
            has.push_back(count(n, kind));
            others.push_back(count(n, kind));
        }
        const auto list = [](const std::vector<std::string>& items) {
            std::string text = items[0];
            for (size_t i = 1; i < items.size(); ++i) text += (i + 1 == items.size() ? " and " : ", ") + items[i];
            return text;
        };
        const bool one = !m.imagesCut && m.pages - 1 + m.masks + m.reduced == 1;
        const std::string what = (m.imagesCut ? "at least " : "") + list(has) + "; " +
                                 (m.imagesCut ? "all but the first" : "its other " + list(others));
        if ((m.pages > 1 || m.masks > 0 || m.imagesCut) &&
            !SameFileProblem({{"", output, NamedFile::kOutput}, {"", input, NamedFile::kRead}}).empty())
            return Fail("the output " + output + " is the same file as the input " + input + ", which has " + what +
                        " would be lost: ovhost filters the first page");
        std::cerr << "ovhost: note: " << input << " has " << what << (one ? " was" : " were")
                  << " left out: ovhost filters the first page\n";
    }
    if (image.meta.sourceBits > 8)
        std::cerr << "ovhost: note: " << input << " has " << image.meta.sourceBits
                  << " bits per channel; it is filtered and written at 8 bits per channel\n";

    HostSession session(module->Entry());
    std::optional<EffectParamRecord> loaded;  // the record as read, written back only when it changed
    if (!a.paramsFile.empty()) {
        EffectParamRecord record{};
        std::error_code ec;
        if (fs::exists(a.paramsFile, ec)) {
            if (!LoadRecordFile(a.paramsFile, record, error)) return StopRequested() ? stopped() : Fail(error);
            session.SetRecord(record);
            loaded = record;
        } else if (a.repeat) {
            return Fail("no settings record " + a.paramsFile + " to repeat");
        }
    }

    // Messages the module shows are echoed to stderr. One shown outside the dialog ends the module's
    // call and the run fails; inside the dialog the person (headless: the queued choices) goes on.
    // What the messages do not say, the module notes beside them (platform/files.h): a damaged
    // settings file is named with its fault before the run fails, and a setting that was not saved
    // fails the run once the output is written.
    SetMessageEcho(true, "ovhost: message");
    // A wait for the settings file's lock shows no window, or leaves the dialog as it was: once it
    // passes a second it is said.
    SetLockWaitNotice([](const std::string& path) {
        std::cerr << "ovhost: waiting for another run to let go of " << path << std::endl;
    });
    ClearRecordedMessages();
    ClearFileNotes();
    a.run.showDialog = !a.repeat;
    DialogReport report;
    if (a.run.showDialog && !a.interactive) {
        ClearUserActions();
        QueueDialogChoices(a.dialog, &report);
    }
    ProgressBar bar(!a.quiet && isatty(STDERR_FILENO) != 0);
    // A lost display ends the dialog as Cancel; once Apply was pressed the effect runs to its end.
    a.run.abortRequested = [] { return StopRequested(); };
    a.run.progress = [&bar](int32_t done, int32_t total) { bar.Update(done, total); };
    const RunResult result = session.Run(image, a.run);
    bar.Finish();

    // A setting saved or removed in the dialog that the settings file did not take is said on every
    // way out: before the line that ends a run that failed or was stopped, and after "wrote OUT" as
    // the reason for status 1. The module names each change it lost. Where the dialog ended as it
    // opened (a stop while another run held the file's lock), or could save nothing (Save As and
    // Remove disabled, noted with the reason), what the command line asked of it is what was lost, in
    // the order the dialog does it; the names were turned into the settings file's encoding, and the
    // terminal shows UTF-8. A dialog option that failed asked nothing of the dialog.
    for (const FileNote& note : FileNotes()) {
        const bool disabled = note.kind == FileNoteKind::NoSaving || note.kind == FileNoteKind::Unread ||
                              note.kind == FileNoteKind::Damaged;
        if (note.kind != FileNoteKind::NotSaved && !(disabled && report.error.empty())) continue;
        std::vector<std::string> lost = note.lost;
        const bool asOpened = lost.empty();
        if (asOpened && a.dialog.remove && a.dialog.remove != a.dialog.saveAs)
            lost.push_back("the removal of \"" + cp1252::ToUtf8(*a.dialog.remove) + "\"");
        if (asOpened && a.dialog.saveAs) lost.push_back("the setting \"" + cp1252::ToUtf8(*a.dialog.saveAs) + "\"");
        if (lost.empty()) continue;
        std::string listed;
        for (size_t i = 0; i < lost.size(); ++i)
            listed += (i == 0 ? "" : i + 1 == lost.size() ? " and " : ", ") + lost[i];
        notSaved = listed + (lost.size() == 1 ? " was" : " were") + " not saved in " + note.path + ": " + note.what;
    }
    auto failed = [&notSaved](const std::string& why) {
        if (!notSaved.empty()) Fail(notSaved);
        return Fail(why);
    };
    if (StopRequested()) return stopped();
    for (const std::string& note : report.notes) std::cerr << "ovhost: note: " << note << "\n";
    for (const FileNote& note : FileNotes()) {
        switch (note.kind) {
            case FileNoteKind::Refused:
                std::cerr << "ovhost: the settings file " << note.path << " is refused: " << note.what << "\n";
                break;
            case FileNoteKind::NoSaving:
                std::cerr << "ovhost: note: settings cannot be saved in " << note.path << ": " << note.what << "\n";
                break;
            case FileNoteKind::Unread:
                std::cerr << "ovhost: note: the saved settings in " << note.path << " could not be read: " << note.what
                          << "\n";
                break;
            case FileNoteKind::Damaged:
                std::cerr << "ovhost: note: the settings file " << note.path << " is damaged (" << note.what
                          << "): the effect has only its defaults, and settings cannot be saved\n";
                break;
            case FileNoteKind::Unsynced:
                std::cerr << "ovhost: note: the settings file " << note.path << " was made, but " << note.what << "\n";
                break;
            case FileNoteKind::NotSaved: break;
        }
    }
    // The display went while a dialog was open: the dialogs ended as Cancel, which wrote the saved
    // settings. Lost later, after Apply, it takes nothing from the run.
    if (result.result == ShellStopped && DisplayLost()) return failed("the X display was lost; " + output + " was not written");
    if (!report.error.empty()) return failed(report.error + "; nothing was written");
    if (!UserActionProblems().empty()) return failed("in the dialog: " + UserActionProblems().front());
    if (!result.protocolError.empty()) return failed("the module broke the row exchange: " + result.protocolError);
    if (result.result != 0) {
        // A message that stopped the run was shown outside the dialog (questions and messages inside
        // the dialog leave the choice to the person, who then cancelled).
        const bool stoppedByMessage = std::any_of(RecordedMessages().begin(), RecordedMessages().end(), [](const RecordedMessage& m) {
            return m.owner == nullptr && (m.style & MB_TYPEMASK) != MB_YESNO;
        });
        if (result.result == ShellStopped && stoppedByMessage)
            return failed("the effect was not applied (the module's message is above)");
        if (result.result == ShellStopped) return failed("the effect was cancelled in the dialog; " + output + " was not written");
        return failed("the effect was not applied: " + DescribeResult(result.result));
    }
    std::vector<std::string> notes;
    Committed done = Committed::Nothing;
    if (!WriteImageFile(outputTarget, image, error, &notes, &done)) {
        // A file that holds the new image, but not surely on the disk or cut to its size, says so; so
        // does one that got part of it (a FIFO's reader, standard output, a file written over).
        const char* cut = done == Committed::OldLost ? " was cut short: its old image is lost"
                          : done == Committed::Part  ? " was cut short"
                                                     : nullptr;
        if (done == Committed::WholeUnsure || !StopRequested()) return failed(cut ? error + "; " + output + cut : error);
        return stopped(cut ? cut : " was not written");
    }
    // Once the output is in place the run is done: a stop from here on is too late to undo it.
    for (const std::string& note : notes) std::cerr << "ovhost: note: " << note << "\n";
    const EffectParamRecord* kept = session.Record();
    if (!a.paramsFile.empty() && kept != nullptr && !(loaded && std::memcmp(&*loaded, kept, sizeof(*kept)) == 0)) {
        if (!recordProblem.empty()) return failed(recordProblem + "; " + output + " was written");
        if (!SaveRecordFile(recordTarget, *session.Record(), error)) return failed(error + "; " + output + " was written");
    }
    (outputIsStandard ? std::cerr : std::cout) << "wrote " << output << "\n";
    if (!notSaved.empty()) {
        std::cout.flush();  // the last line says what went wrong
        return Fail(notSaved);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    HoldStandardDescriptors();
    // Every write's result is checked: a pipe or FIFO whose reader went away is a failed write
    // (EPIPE), and a file-size limit (ulimit -f) a failed write (EFBIG), that the run reports, not a
    // signal that ends it unheard and leaves a named temporary behind.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // Nothing escapes: whatever a library throws ends the run with one line, and the files being
    // replaced lose only their temporary copies on the way out.
    try {
        Args a = Parse(argc, argv);
        if (a.command == "list") return List(a);
        if (a.command == "about") return About(a);
        if (a.command == "apply") return Apply(a);
        UsageError("unknown command " + a.command);
    } catch (const std::bad_alloc&) {
        return Fail("not enough memory");
    } catch (const std::exception& e) {
        return Fail(e.what());
    } catch (...) {
        return Fail("an unexpected failure");
    }
}
