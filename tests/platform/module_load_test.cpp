// A host that loads a module (and with it the platform library, which every module links) finds its
// descriptors as it left them: the load opens nothing, not even where descriptor 0 is closed. The
// stop's descriptor is made later, when first asked for, and tells of a stop asked for before.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

std::set<std::string> OpenDescriptors() {
    std::set<std::string> open;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        open.insert(fd.path().filename().string() + " " + std::filesystem::read_symlink(fd.path(), ec).string());
    }
    return open;
}

TEST(ModuleLoad, OpensNoDescriptorOfTheHost) {
    const int saved = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 10);
    ASSERT_GE(saved, 0);
    close(STDIN_FILENO);
    const std::set<std::string> before = OpenDescriptors();
    void* module = dlopen(OV_TEST_MODULE_DIR "/OV Test Pass Through.q7f", RTLD_NOW | RTLD_LOCAL);
    const std::string failure = module == nullptr ? dlerror() : "";
    const std::set<std::string> after = OpenDescriptors();
    dup2(saved, STDIN_FILENO);
    close(saved);
    ASSERT_NE(module, nullptr) << failure;
    EXPECT_EQ(after, before);
    // This process links nothing of the library: the module's copy is fresh, its descriptor unmade.
    const auto request = reinterpret_cast<void (*)()>(dlsym(module, "_Z11RequestStopv"));
    const auto clear = reinterpret_cast<void (*)()>(dlsym(module, "_Z16ClearStopRequestv"));
    const auto wake = reinterpret_cast<int (*)()>(dlsym(module, "_Z18StopWakeDescriptorv"));
    ASSERT_TRUE(request != nullptr && clear != nullptr && wake != nullptr);
    request();
    pollfd stop{wake(), POLLIN, 0};
    ASSERT_GE(stop.fd, 0);
    EXPECT_EQ(poll(&stop, 1, 0), 1) << "a stop asked for before the descriptor was made";
    clear();
    EXPECT_EQ(poll(&stop, 1, 0), 0);
    dlclose(module);
}

}  // namespace
