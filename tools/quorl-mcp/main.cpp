// quorl-mcp: carries MCP between standard input and output and the agent server of a running
// Quorl. One JSON-RPC message per input line is POSTed to http://127.0.0.1:PORT/mcp; each reply
// is written back as one line. When nothing answers, the Quorl beside this program is started
// once and the request is retried for about 20 seconds.
//
// It shares nothing with the application but the endpoint and the "Mcp-Session-Id" header, so
// it links libcurl and the standard library only, with just enough JSON handling of its own to
// compact replies and to answer a request by its id.

#include <curl/curl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace {

constexpr const char *notRunningMessage =
    "Quorl isn't running and couldn't be started. Open Quorl and enable View \xE2\x96\xB8 Agent Server.";
constexpr int retryCount = 40;
constexpr useconds_t retryPause = 500000;

// ---- a small JSON reader: validates, compacts, and finds the top-level "id" ------------------

class JsonCompactor {
public:
    explicit JsonCompactor(std::string_view text) : s_(text) {}

    // The text without insignificant white space and with "\/" written as "/"; nothing when it
    // is not a JSON object or array. The raw text of a top-level object's "id" lands in `id`.
    std::optional<std::string> run()
    {
        skipSpace();
        if (pos_ >= s_.size() || (s_[pos_] != '{' && s_[pos_] != '['))
            return std::nullopt;
        if (!value(0))
            return std::nullopt;
        skipSpace();
        if (pos_ != s_.size())
            return std::nullopt;
        return out_;
    }

    const std::optional<std::string> &id() const { return id_; }

private:
    std::string_view s_;
    size_t pos_ = 0;
    std::string out_;
    std::optional<std::string> id_;
    static constexpr int maxDepth = 512;  // deeper input is refused rather than overflowing the stack

    void skipSpace()
    {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }

    bool literal(std::string_view word)
    {
        if (s_.substr(pos_, word.size()) != word)
            return false;
        out_ += word;
        pos_ += word.size();
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool number()
    {
        const size_t start = pos_;
        if (pos_ < s_.size() && s_[pos_] == '-')
            ++pos_;
        if (pos_ >= s_.size() || !isDigit(s_[pos_]))
            return false;
        if (s_[pos_] == '0')
            ++pos_;
        else
            while (pos_ < s_.size() && isDigit(s_[pos_]))
                ++pos_;
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            if (pos_ >= s_.size() || !isDigit(s_[pos_]))
                return false;
            while (pos_ < s_.size() && isDigit(s_[pos_]))
                ++pos_;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-'))
                ++pos_;
            if (pos_ >= s_.size() || !isDigit(s_[pos_]))
                return false;
            while (pos_ < s_.size() && isDigit(s_[pos_]))
                ++pos_;
        }
        out_ += s_.substr(start, pos_ - start);
        return true;
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Copies a string token; `decoded` receives its value with the simple escapes resolved
    // (enough to recognise a key; \u escapes outside ASCII are kept as written).
    bool string(std::string *decoded)
    {
        if (pos_ >= s_.size() || s_[pos_] != '"')
            return false;
        out_ += '"';
        ++pos_;
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '"') {
                out_ += '"';
                ++pos_;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out_ += c;
                if (decoded)
                    *decoded += c;
                ++pos_;
                continue;
            }
            if (pos_ + 1 >= s_.size())
                return false;
            const char e = s_[pos_ + 1];
            switch (e) {
            case '/':
                out_ += '/';
                if (decoded)
                    *decoded += '/';
                pos_ += 2;
                break;
            case '"': case '\\': case 'b': case 'f': case 'n': case 'r': case 't':
                out_ += '\\';
                out_ += e;
                if (decoded)
                    *decoded += (e == '"' || e == '\\') ? e : '?';
                pos_ += 2;
                break;
            case 'u': {
                if (pos_ + 6 > s_.size())
                    return false;
                int code = 0;
                for (size_t i = pos_ + 2; i < pos_ + 6; ++i) {
                    const int d = hexDigit(s_[i]);
                    if (d < 0)
                        return false;
                    code = code * 16 + d;
                }
                out_ += s_.substr(pos_, 6);
                if (decoded) {
                    if (code < 0x80)
                        *decoded += static_cast<char>(code);
                    else
                        *decoded += s_.substr(pos_, 6);
                }
                pos_ += 6;
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    bool value(int depth)
    {
        if (depth > maxDepth)
            return false;
        skipSpace();
        if (pos_ >= s_.size())
            return false;
        switch (s_[pos_]) {
        case '{': return object(depth);
        case '[': return array(depth);
        case '"': return string(nullptr);
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        default: return number();
        }
    }

    bool object(int depth)
    {
        out_ += '{';
        ++pos_;
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            out_ += '}';
            ++pos_;
            return true;
        }
        for (;;) {
            skipSpace();
            std::string key;
            if (!string(&key))
                return false;
            skipSpace();
            if (pos_ >= s_.size() || s_[pos_] != ':')
                return false;
            out_ += ':';
            ++pos_;
            const size_t valueStart = out_.size();
            if (!value(depth + 1))
                return false;
            if (depth == 0 && key == "id")
                id_ = out_.substr(valueStart);
            const Next next = afterMember('}');
            if (next == Next::more)
                continue;
            return next == Next::closed;
        }
    }

    enum class Next { more, closed, broken };

    // After a member or an element: a comma (more follow), the closing bracket, or junk.
    Next afterMember(char close)
    {
        skipSpace();
        if (pos_ >= s_.size())
            return Next::broken;
        const char c = s_[pos_];
        if (c != ',' && c != close)
            return Next::broken;
        out_ += c;
        ++pos_;
        return c == ',' ? Next::more : Next::closed;
    }

    bool array(int depth)
    {
        out_ += '[';
        ++pos_;
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == ']') {
            out_ += ']';
            ++pos_;
            return true;
        }
        for (;;) {
            if (!value(depth + 1))
                return false;
            const Next next = afterMember(']');
            if (next == Next::more)
                continue;
            return next == Next::closed;
        }
    }
};

bool parsesAsJson(std::string_view text) { return JsonCompactor(text).run().has_value(); }

// The JSON-RPC error reply for a request line, or nothing when the line is no object with an id
// (notifications and batches get no error reply).
std::optional<std::string> errorReply(std::string_view line, std::string_view message)
{
    JsonCompactor request(line);
    const std::optional<std::string> compact = request.run();
    if (!compact || compact->front() != '{' || !request.id())
        return std::nullopt;
    std::string reply = "{\"jsonrpc\":\"2.0\",\"id\":" + *request.id() + ",\"error\":{\"code\":-32000,\"message\":\"";
    for (const char c : message) {
        if (c == '"' || c == '\\')
            reply += '\\';
        reply += c;
    }
    reply += "\"}}";
    return reply;
}

// ---- HTTP ---------------------------------------------------------------------------------

struct PostResult {
    std::string body;
    bool ok = false;  // status 200–299
};

class Endpoint {
public:
    explicit Endpoint(const std::string &port) : url_("http://127.0.0.1:" + port + "/mcp") {}

    std::optional<PostResult> post(const std::string &body)
    {
        CURL *curl = curl_easy_init();
        if (!curl) {
            std::fputs("quorl-mcp: cannot create an HTTP request\n", stderr);
            return std::nullopt;
        }
        std::string reply;
        std::optional<std::string> receivedSession;
        char errorText[CURL_ERROR_SIZE] = {};

        curl_slist *headers = nullptr;
        headers = curl_slist_append(headers, "Content-Type: application/json");
        headers = curl_slist_append(headers, "Accept: application/json, text/event-stream");
        // curl would otherwise wait for a "100 Continue" before sending a large body.
        headers = curl_slist_append(headers, "Expect:");
        if (sessionID_)
            headers = curl_slist_append(headers, ("Mcp-Session-Id: " + *sessionID_).c_str());

        curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");  // the server is on this machine; never ask a proxy
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // A tool may work for a long time (exports, scripts): give up only after an hour of silence.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 3600L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Endpoint::collectBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Endpoint::collectHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &receivedSession);

        const CURLcode code = curl_easy_perform(curl);
        long status = 0;
        if (code == CURLE_OK)
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);

        if (code != CURLE_OK) {
            const char *why = errorText[0] ? errorText : curl_easy_strerror(code);
            std::fprintf(stderr, "quorl-mcp: %s\n", why);
            return std::nullopt;
        }
        // curl_easy_perform succeeds for any status, 4xx and 5xx included: the code decides.
        if (status == 0)
            return std::nullopt;
        if (receivedSession)
            sessionID_ = receivedSession;
        return PostResult{std::move(reply), status >= 200 && status <= 299};
    }

private:
    std::string url_;
    std::optional<std::string> sessionID_;

    static size_t collectBody(char *data, size_t size, size_t count, void *user)
    {
        static_cast<std::string *>(user)->append(data, size * count);
        return size * count;
    }

    static size_t collectHeader(char *data, size_t size, size_t count, void *user)
    {
        const size_t length = size * count;
        std::string_view line(data, length);
        constexpr std::string_view name = "mcp-session-id:";
        if (line.size() > name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0) {
            std::string_view value = line.substr(name.size());
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            *static_cast<std::optional<std::string> *>(user) = std::string(value);
        }
        return length;
    }
};

// ---- finding and starting Quorl -------------------------------------------------------------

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
    for (const std::string &entry : environment)
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
    return std::nullopt;
}

// Where a process keeps its settings: two Quorls reading different settings serve different
// ports, so only one reading ours counts as "the" running Quorl.
std::string configFolder(const std::vector<std::string> &environment)
{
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
        if ((a == "--render" && i + 1 < arguments.size()) || a == "--texture-stats" || a.rfind("--snapshot", 0) == 0
            || a.rfind("--selftest", 0) == 0)
            return true;
    }
    return false;
}

std::string executableOf(const std::string &procEntry)
{
    char target[4096];
    const ssize_t n = readlink((procEntry + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    std::string path(target, static_cast<size_t>(n));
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
        if (!end || *end != '\0' || pid <= 0 || pid == self)
            continue;
        const std::string path = std::string("/proc/") + entry->d_name;
        struct stat info;
        if (stat(path.c_str(), &info) != 0 || info.st_uid != uid)
            continue;
        const std::string exe = executableOf(path);
        const size_t slash = exe.rfind('/');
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

// Starts the quorl beside this program, detached (its own session, standard streams on
// /dev/null) so it outlives the bridge; returns once it has been started, not when its server is
// ready. Failures are ignored: the retries report them.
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
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string programCopy = program;
    char *argv[] = {programCopy.data(), nullptr};

    const pid_t child = fork();
    if (child < 0)
        return;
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
        if (close_range(3, ~0U, 0) != 0) {
            const long maxFd = sysconf(_SC_OPEN_MAX);
            for (long fd = 3; fd < (maxFd > 0 ? maxFd : 1024); ++fd)
                close(static_cast<int>(fd));
        }
        // An ignored SIGPIPE would be inherited through exec.
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// ---- the port -------------------------------------------------------------------------------

std::optional<std::string> portFromEnvironment(std::string *problem)
{
    const char *value = std::getenv("QUORL_MCP_PORT");
    if (!value)
        return std::string("4051");
    const std::string text(value);
    bool digits = !text.empty() && text.size() <= 5;
    for (const char c : text)
        digits = digits && c >= '0' && c <= '9';
    const long number = digits ? std::strtol(text.c_str(), nullptr, 10) : 0;
    if (!digits || number < 1 || number > 65535) {
        *problem = "QUORL_MCP_PORT must be a port number from 1 to 65535, not \"" + text + "\".";
        return std::nullopt;
    }
    return std::to_string(number);
}

void writeLine(const std::string &bytes)
{
    std::string line = bytes;
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0)
        std::exit(0);  // the client has gone away: nothing left to answer
}

}  // namespace

int main()
{
    std::string problem;
    const std::optional<std::string> port = portFromEnvironment(&problem);
    if (!port) {
        std::fprintf(stderr, "quorl-mcp: %s\n", problem.c_str());
        return 2;
    }
    // A closed standard output must end the bridge through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Endpoint endpoint(*port);
    bool launched = false;

    char *buffer = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&buffer, &capacity, stdin)) >= 0) {
        std::string line(buffer, static_cast<size_t>(length));
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;

        std::optional<PostResult> result = endpoint.post(line);
        if (!result) {
            if (!launched) {
                std::fputs("quorl-mcp: starting Quorl\xE2\x80\xA6\n", stderr);
                launchQuorl();
                launched = true;
            }
            for (int attempt = 0; attempt < retryCount && !result; ++attempt) {
                usleep(retryPause);
                result = endpoint.post(line);
            }
        }

        std::optional<std::string> output;
        if (!result) {
            output = errorReply(line, notRunningMessage);
        } else if (result->body.empty()) {
            continue;  // 202 for notifications: nothing to answer
        } else if (!result->ok && !parsesAsJson(result->body)) {
            output = errorReply(line, "HTTP error");
        } else {
            output = std::move(result->body);
        }
        if (!output)
            continue;
        const std::optional<std::string> compact = JsonCompactor(*output).run();
        writeLine(compact ? *compact : *output);
    }
    std::free(buffer);
    curl_global_cleanup();
    return 0;
}
