/*
 * Looks through /proc for a process that already does the job and, if there is none, starts the
 * program that sits beside this one. A candidate must pass the owner, executable name, arguments
 * and settings folder checks, and the scan stops at the first that does. The settings folder is
 * worked out by the same function for this process and for the candidates, so the two results
 * compare directly. A failed step in the launch just returns, and the caller gets no result to
 * test.
 */
#include "launcher.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace quorl {

namespace {

// Reads until nothing more comes instead of asking for the size first, since files under /proc
// report a size of zero. A file that can't be opened gives an empty string, as an empty file does.
std::string readWhole(const std::string &path)
{
    std::string text;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    return text;
}

// A final NUL adds no empty part, but an empty part in the middle is kept: "a\0\0b" gives "a", ""
// and "b". Text after the last NUL counts as a part too.
std::vector<std::string> splitNul(const std::string &text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        parts.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return parts;
}

std::optional<std::string> variable(const std::vector<std::string> &environment, std::string_view name)
{
    // The '=' must follow the name directly, so HOME doesn't match "HOMEPAGE=x". A variable set to
    // nothing gives an empty string, not nullopt.
    for (const std::string &entry : environment)
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
    return std::nullopt;
}

// Where a process keeps its settings: two Quorls reading different settings serve different
// ports, so only one reading ours counts as "the" running Quorl.
std::string configFolder(const std::vector<std::string> &environment)
{
    // A relative or empty XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask, and
    // HOME decides instead.
    const std::optional<std::string> xdg = variable(environment, "XDG_CONFIG_HOME");
    if (xdg && !xdg->empty() && xdg->front() == '/')
        return *xdg;
    return variable(environment, "HOME").value_or(std::string()) + "/.config";
}

// Runs that end by themselves and never serve agents.
bool isOneShotRun(const std::vector<std::string> &arguments)
{
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string &a = arguments[i];
        // "--render" counts only with an argument after it, while the last two tests match
        // prefixes, so "--snapshot=x" counts as well.
        if ((a == "--render" && i + 1 < arguments.size()) || a == "--texture-stats" || a.rfind("--snapshot", 0) == 0
            || a.rfind("--selftest", 0) == 0)
            return true;
    }
    return false;
}

std::string executableOf(const std::string &procEntry)
{
    char target[4096];
    // readlink writes no terminating NUL, so the length it returns is the only end of the path.
    const ssize_t n = readlink((procEntry + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    std::string path(target, static_cast<size_t>(n));
    // Linux adds this suffix once the running binary has been removed or replaced, as in an
    // upgrade. Without cutting it off, the name check would miss a process that still runs.
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

// A Quorl of this user, started normally and reading the same settings, is running.
bool quorlIsRunning()
{
    DIR *proc = opendir("/proc");
    if (!proc)
        return false;
    std::vector<std::string> ownEnvironment;
    for (char **e = environ; e && *e; ++e)
        ownEnvironment.emplace_back(*e);
    const std::string ownConfig = configFolder(ownEnvironment);
    const uid_t uid = getuid();
    const pid_t self = getpid();
    bool found = false;
    while (dirent *entry = readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Names such as "self" leave strtol short of the end of the string and are skipped, which
        // leaves the process folders.
        if (!end || *end != '\0' || pid <= 0 || pid == self)
            continue;
        const std::string path = std::string("/proc/") + entry->d_name;
        struct stat info;
        // stat also fails for a process that ended after the folder was listed.
        if (stat(path.c_str(), &info) != 0 || info.st_uid != uid)
            continue;
        const std::string exe = executableOf(path);
        const size_t slash = exe.rfind('/');
        // Compares the whole last path component: "/opt/quorl" matches, "/opt/quorl-mcp" doesn't.
        if (exe.empty() || exe.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, "quorl") != 0)
            continue;
        if (isOneShotRun(splitNul(readWhole(path + "/cmdline"))))
            continue;
        if (configFolder(splitNul(readWhole(path + "/environ"))) != ownConfig)
            continue;
        found = true;
        break;
    }
    closedir(proc);
    return found;
}

std::string ownFolder()
{
    char target[4096];
    const ssize_t n = readlink("/proc/self/exe", target, sizeof target - 1);
    if (n <= 0)
        return {};
    std::string path(target, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

void launchQuorl()
{
    if (quorlIsRunning())
        return;
    const std::string program = ownFolder() + "/quorl";
    if (access(program.c_str(), X_OK) != 0)
        return;

    // Prepared before forking: the child only calls what is safe there.
    std::vector<std::string> environment;
    bool hasDisplay = false;
    for (char **e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0)
            hasDisplay = true;
        environment.emplace_back(entry);
    }
    // Without a display an agent can still work: Quorl then runs offscreen, like "in the background".
    if (!hasDisplay)
        environment.emplace_back("QT_QPA_PLATFORM=offscreen");
    // These pointers lead into the strings of `environment`, which must not change from here to
    // execve: growing the vector could move them.
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string programCopy = program;
    char *argv[] = {programCopy.data(), nullptr};

    const pid_t child = fork();
    if (child < 0)
        return;
    // The child leaves right after the second fork, so the grandchild is adopted by another
    // process and never has to be reaped here. As it doesn't lead the session made by setsid, it
    // can't pick up a controlling terminal by opening one. _exit skips the exit handlers and stdio
    // buffers copied from the parent.
    if (child == 0) {
        setsid();
        const pid_t grandchild = fork();
        if (grandchild != 0)
            _exit(grandchild < 0 ? 1 : 0);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        // Closes the inherited descriptors, which would otherwise stay open in the new program.
        // Where close_range fails, each number is closed in turn up to the system limit, or below
        // 1024 if that is unknown.
        if (close_range(3, ~0U, 0) != 0) {
            const long maxFd = sysconf(_SC_OPEN_MAX);
            for (long fd = 3; fd < (maxFd > 0 ? maxFd : 1024); ++fd)
                close(static_cast<int>(fd));
        }
        // An ignored SIGPIPE would be inherited through exec.
        signal(SIGPIPE, SIG_DFL);
        // The signal mask survives exec too, so it is emptied.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(program.c_str(), argv, envp.data());
        // Reached only when execve fails.
        _exit(127);
    }
    int status = 0;
    // Reaps the short-lived child, not the started program, and waits again if a signal interrupts
    // the call.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace quorl
