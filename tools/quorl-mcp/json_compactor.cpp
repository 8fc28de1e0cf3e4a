#include "json_compactor.h"

namespace quorl {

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

bool JsonCompactor::literal(std::string_view word)
{
    if (s_.substr(pos_, word.size()) != word)
        return false;
    out_ += word;
    pos_ += word.size();
    return true;
}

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

// Copies a string token; `decoded` receives its value with the simple escapes resolved
// (enough to recognise a key; \u escapes outside ASCII are kept as written).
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

bool JsonCompactor::value(int depth)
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
        const size_t valueStart = out_.size();
        skipSpace();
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
    out_ += c;
    ++pos_;
    return c == ',' ? Next::more : Next::closed;
}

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

}  // namespace quorl
