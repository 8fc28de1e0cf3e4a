#pragma once

// The bridge's only JSON: just enough to pass messages through as single lines and to answer a
// request by its id when no server does. A full parser would be a dependency for two jobs, so
// this reader validates, compacts and notes the top-level "id" in one pass and builds nothing.

#include <optional>
#include <string>
#include <string_view>

namespace quorl {

class JsonCompactor {
public:
    explicit JsonCompactor(std::string_view text) : s_(text) {}

    // The text without insignificant white space and with "\/" written as "/"; nothing when it
    // is not a JSON object or array. The raw text of a top-level object's "id" lands in `id`.
    std::optional<std::string> run();

    const std::optional<std::string> &id() const { return id_; }
    // A top-level "error" that is a string, decoded: the server's own refusal, which a JSON-RPC
    // error (an object) never is.
    const std::optional<std::string> &errorText() const { return errorText_; }

private:
    std::string_view s_;
    size_t pos_ = 0;
    std::string out_;
    std::optional<std::string> id_;
    std::optional<std::string> errorText_;
    static constexpr int maxDepth = 512;  // deeper input is refused rather than overflowing the stack

    enum class Next { more, closed, broken };

    void skipSpace();
    bool literal(std::string_view word);
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    bool number();
    static int hexDigit(char c);
    int hexQuad(size_t at) const;
    static char unescaped(char e);
    static void appendUtf8(std::string *text, char32_t c);
    bool string(std::string *decoded);
    bool value(int depth);
    bool object(int depth);
    Next afterMember(char close);
    bool array(int depth);
};

// The JSON-RPC error reply for a request line, or nothing when the line is no object with an id
// (notifications and batches get no error reply).
std::optional<std::string> errorReply(std::string_view line, std::string_view message);

}  // namespace quorl
