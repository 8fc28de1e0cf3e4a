/*
 * Checks one JSON text and rewrites it without whitespace between tokens, in a single pass. run
 * calls value, which picks a method by the first character and recurses through object and array.
 * They share the read position pos_ and the output out_, and a false from any of them ends the
 * whole run. On the way, object keeps the top-level id and a top-level error string; errorReply
 * uses such a pass to find the id to answer.
 */
#include "json_compactor.h"

namespace quorl {

// run neither rewinds pos_ nor clears out_, so each text needs its own compactor. A bare number or
// string at the top is refused, and so is anything but whitespace after the closing bracket.
std::optional<std::string> JsonCompactor::run()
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

void JsonCompactor::skipSpace()
{
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
        ++pos_;
}

// Near the end substr returns fewer characters, so a cut-off "tru" does not match. What follows
// the word is left to the caller: "truex" fails there.
bool JsonCompactor::literal(std::string_view word)
{
    if (s_.substr(pos_, word.size()) != word)
        return false;
    out_ += word;
    pos_ += word.size();
    return true;
}

// The token is checked and copied as written, not converted, so long numbers keep every digit.
// After a leading 0 no further digit is taken: "01" stops at the 1, which the caller refuses.
bool JsonCompactor::number()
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

int JsonCompactor::hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char JsonCompactor::unescaped(char e)
{
    switch (e) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return e;
    }
}

// The value of four hex digits at `at`, or -1.
int JsonCompactor::hexQuad(size_t at) const
{
    if (at + 4 > s_.size())
        return -1;
    int code = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const int d = hexDigit(s_[i]);
        if (d < 0)
            return -1;
        // Each digit moves the earlier ones up by four bits: "00e9" ends as 14 × 16 + 9 = 233.
        code = code * 16 + d;
    }
    return code;
}

// A surrogate without its partner stands for no character: it becomes U+FFFD.
void JsonCompactor::appendUtf8(std::string *text, char32_t c)
{
    if (c >= 0xD800 && c <= 0xDFFF)
        c = 0xFFFD;
    // The ranges pick the shortest encoding, with six bits in each following byte: U+00E9 becomes
    // 0xC3 0xA9.
    if (c < 0x80) {
        *text += char(c);
    } else if (c < 0x800) {
        *text += char(0xC0 | (c >> 6));
        *text += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *text += char(0xE0 | (c >> 12));
        *text += char(0x80 | ((c >> 6) & 0x3F));
        *text += char(0x80 | (c & 0x3F));
    } else {
        *text += char(0xF0 | (c >> 18));
        *text += char(0x80 | ((c >> 12) & 0x3F));
        *text += char(0x80 | ((c >> 6) & 0x3F));
        *text += char(0x80 | (c & 0x3F));
    }
}

// Copies a string token; `decoded` receives its value as UTF-8 text, every escape resolved, so
// that a key is recognised however it is written and a server's words can be written again.
bool JsonCompactor::string(std::string *decoded)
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
        // Refusing raw control characters, line breaks included, keeps the output on one line. The
        // cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and
        // refused too.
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
                *decoded += unescaped(e);
            pos_ += 2;
            break;
        case 'u': {
            const int code = hexQuad(pos_ + 2);
            if (code < 0)
                return false;
            out_ += s_.substr(pos_, 6);
            pos_ += 6;
            // Without decoded there is nothing to join: the second half of a pair is copied as an
            // escape of its own on the next turn.
            if (!decoded)
                break;
            char32_t point = char32_t(code);
            if (code >= 0xD800 && code <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
                const int low = hexQuad(pos_ + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    out_ += s_.substr(pos_, 6);
                    pos_ += 6;
                    point = 0x10000 + ((char32_t(code) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
                }
            }
            appendUtf8(decoded, point);
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

bool JsonCompactor::value(int depth)
{
    // Bounds the recursion between value, object and array, and with it the stack that nested
    // input can use.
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

bool JsonCompactor::object(int depth)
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
        // No whitespace between tokens reaches out_, so what is added from here on is exactly the
        // compact value.
        const size_t valueStart = out_.size();
        skipSpace();
        // Only a string is decoded into errorText_; an error that is an object takes the ordinary
        // path below. If the key is repeated, the last string wins.
        if (depth == 0 && key == "error" && pos_ < s_.size() && s_[pos_] == '"') {
            std::string text;
            if (!string(&text))
                return false;
            errorText_ = std::move(text);
        } else if (!value(depth + 1)) {
            return false;
        }
        if (depth == 0 && key == "id")
            id_ = out_.substr(valueStart);
        const Next next = afterMember('}');
        if (next == Next::more)
            continue;
        return next == Next::closed;
    }
}

// After a member or an element: a comma (more follow), the closing bracket, or junk.
JsonCompactor::Next JsonCompactor::afterMember(char close)
{
    skipSpace();
    if (pos_ >= s_.size())
        return Next::broken;
    const char c = s_[pos_];
    if (c != ',' && c != close)
        return Next::broken;
    // The comma is written before another member is known to follow; "[1,]" is still refused,
    // because ']' starts no value.
    out_ += c;
    ++pos_;
    return c == ',' ? Next::more : Next::closed;
}

// Elements sit one level deeper, so [{"id":1}] is compacted but leaves no id: object takes it at
// depth 0 only.
bool JsonCompactor::array(int depth)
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

std::optional<std::string> errorReply(std::string_view line, std::string_view message)
{
    JsonCompactor request(line);
    const std::optional<std::string> compact = request.run();
    // The result of run comes first, because an id may already be stored when a later part of the
    // line is broken. A JSON-RPC notification has no id and gets no reply.
    if (!compact || compact->front() != '{' || !request.id())
        return std::nullopt;
    // The id goes back as the JSON it came as, so 7 and "7" stay distinct.
    std::string reply = "{\"jsonrpc\":\"2.0\",\"id\":" + *request.id() + ",\"error\":{\"code\":-32000,\"message\":\"";
    // The message may carry a server's words with line breaks or other control characters:
    // escaped, the reply stays one valid line.
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            reply += '\\';
            reply += c;
        } else if (byte < 0x20) {
            static const char hex[] = "0123456789abcdef";
            reply += "\\u00";
            reply += hex[byte >> 4];
            reply += hex[byte & 0xF];
        } else {
            reply += c;
        }
    }
    reply += "\"}}";
    return reply;
}

}  // namespace quorl
