#pragma once

// A strict pull reader of JSON text: values are read in place from the bytes, in the order they
// stand, with no tree in between.
//
// It takes only what it reads exactly as Qt's parser reads it: standard JSON, strings of valid
// UTF-8 without non-characters, keys of plain ASCII without escapes, numbers in JSON's grammar
// that fit (integer literals as 64-bit integers, the others as finite doubles), and no deeper
// nesting than `maxDepth`. Anything else throws `JsonReader::Refused`, which carries no message:
// the caller then reads the same bytes through Qt's parser, which decides and says what is wrong.

#include <QString>
#include <QtGlobal>

#include <string_view>

namespace quorl {

// The value of a hexadecimal digit of either case; -1 for any other character.
constexpr int hexDigit(char32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

class JsonReader {
public:
    struct Refused {};
    static constexpr int maxDepth = 512;

    JsonReader(const char *begin, const char *end, int depth = 0) : p_(begin), end_(end), depth_(depth) {}

    [[noreturn]] static void refuse() { throw Refused{}; }

    // Where the next value starts (after white space): a reader made there reads it again.
    const char *here()
    {
        space();
        return p_;
    }
    int depth() const { return depth_; }
    const char *end() const { return end_; }

    // The first character of the next value ('{', '[', '"', 't', 'f', 'n', '-' or a digit).
    char peek()
    {
        space();
        if (p_ == end_)
            refuse();
        return *p_;
    }
    // Takes a null if one comes next.
    bool null()
    {
        if (peek() != 'n')
            return false;
        literal("null");
        return true;
    }

    void beginObject() { open('{'); }
    // The next member's key, its colon read; false (and the object closed) at its end.
    bool nextKey(std::string_view &key);
    void beginArray() { open('['); }
    // True when another element follows; false (and the array closed) at its end.
    bool nextElement();

    struct Number {
        bool integral = false;  // an integer literal, held exactly in `i`
        qint64 i = 0;
        double d = 0;
    };
    Number numberValue();
    double number()
    {
        const Number n = numberValue();
        return n.integral ? double(n.i) : n.d;
    }
    // A whole number: an integer literal, or a whole double within range.
    qint64 integer();
    bool boolean();
    QString string();
    // A string of plain ASCII without escapes, as it stands in the bytes.
    std::string_view ascii();

    // Reads past the next value, checking it as strictly as the rest.
    void skip();
    // Only white space may follow the top-level value.
    void finish()
    {
        space();
        if (p_ != end_)
            refuse();
    }

private:
    // Before the next member of an object or array: false, the container closed, at `close`;
    // else true, past the comma that separates it from the one before.
    bool another(char close);

    void space()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }
    void open(char bracket);
    void literal(std::string_view word);
    void stringSlow(QString &out, const char *start);

    const char *p_;
    const char *end_;
    int depth_;
    // No member or element of the container just opened has been read yet.
    bool first_ = false;
};

}  // namespace quorl
