/*
 * Sends one JSON message per call through libcurl and gathers the reply with two static callbacks.
 * While curl_easy_perform runs, collectBody appends to the local reply and collectHeader fills the
 * local receivedSession, each reaching its target through the user pointer. Only a completed
 * exchange changes sessionID_, which the next post sends along, so calls on one Endpoint have to
 * follow one another.
 */
#include "http_exchange.h"

#include <curl/curl.h>

#include <cstdio>
#include <string_view>

#include <strings.h>

namespace quorl {

std::optional<PostResult> Endpoint::post(const std::string &body)
{
    CURL *curl = curl_easy_init();
    if (!curl) {
        std::fputs("quorl-mcp: cannot create an HTTP request\n", stderr);
        return std::nullopt;
    }
    std::string reply;
    std::optional<std::string> receivedSession;
    // Zeroed so that an empty buffer means curl gave no detail, in which case the general text for
    // the code is used.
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
    // curl keeps only the pointer, so body must stay unchanged until the transfer ends. The
    // explicit size on the next line lets it hold zero bytes.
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
    // curl does not copy the header list, so it can be freed only after the transfer.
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
    // A reply without the header keeps the earlier session; one with an error status can still
    // replace it.
    if (receivedSession)
        sessionID_ = receivedSession;
    return PostResult{std::move(reply), status >= 200 && status <= 299};
}

// curl may call this many times for one reply, and returning anything but the size given aborts
// the transfer.
size_t Endpoint::collectBody(char *data, size_t size, size_t count, void *user)
{
    static_cast<std::string *>(user)->append(data, size * count);
    return size * count;
}

// curl passes one header line per call, without a terminating zero, so the length is carried
// along. Names match in any case: "Mcp-Session-Id: a1\r\n" leaves "a1".
size_t Endpoint::collectHeader(char *data, size_t size, size_t count, void *user)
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

}  // namespace quorl
