#pragma once

// JSON written value by value into either of two ends: text (JsonWriter) or a Qt JSON tree
// (JsonTree), so that one piece of code serves the reply that goes out as text and the caller
// that wants values.
//
// JsonWriter writes the text straight from the values, with no QJsonObject tree in between, byte
// for byte as QJsonDocument writes the same tree: its two styles, its number forms (integers up to 2^53
// as integers, other numbers in the shorter of the fixed and exponent forms of their shortest
// digits, non-finite ones as null) and its string escapes.
//
// QJsonObject keeps its keys sorted, so the caller gives each object's keys in ascending order;
// a key out of order (or given twice) throws std::logic_error rather than write text that no
// tree would give.
//
// `quoted` writes the whole text as the inside of a JSON string, every character escaped once
// more, so that a view can be written once, straight into a reply field that carries it as text.

#include <QByteArray>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>

#include <string>
#include <string_view>
#include <vector>

namespace quorl {

class JsonOut {
public:
    virtual ~JsonOut() = default;

    virtual void beginObject() = 0;
    virtual void endObject() = 0;
    virtual void beginArray() = 0;
    virtual void endArray() = 0;

    // The next member's key (ASCII for the first form).
    virtual JsonOut &key(std::string_view k) = 0;
    virtual JsonOut &key(QStringView k) = 0;
    JsonOut &key(const char *k) { return key(std::string_view(k)); }
    JsonOut &key(const QString &k) { return key(QStringView(k)); }

    virtual void null() = 0;
    virtual void boolean(bool b) = 0;
    virtual void number(double d) = 0;       // not finite: null
    virtual void integer(qint64 i) = 0;
    virtual void string(QStringView s) = 0;
    virtual void string(std::string_view ascii) = 0;
    void string(const char *ascii) { string(std::string_view(ascii)); }
    void string(const QString &s) { string(QStringView(s)); }
    // A value the caller already holds as a Qt JSON value.
    virtual void value(const QJsonValue &v) = 0;
    // A string holding the indented JSON text of what `write` writes (a view handed over as
    // text inside a reply).
    virtual void jsonText(const std::function<void(JsonOut &)> &write) = 0;
    // The same, where the text may be written later and on another thread: a writer that keeps
    // such texts (JsonWriter::keepTextsForLater) leaves their places empty and hands them over,
    // so `write` must read only what it holds, never state that may change or go meanwhile.
    // Other writers write it at once.
    virtual void laterJsonText(std::function<void(JsonOut &)> write) { jsonText(write); }
};

class JsonWriter final : public JsonOut {
public:
    enum class Style { compact, indented };

    // The text is appended to `out`, complete once the top-level value is; until then `out` is
    // longer than the text and must be neither read nor copied.
    explicit JsonWriter(QByteArray &out, Style style = Style::compact, bool quoted = false);
    // The text goes to `sink` as it is written, a megabyte at a time, complete once the top-level
    // value is: a large document never lies whole in memory beside its file. A failed write is
    // the sink's to keep (AtomicFile::commit reports it).
    explicit JsonWriter(QIODevice &sink, Style style = Style::compact);
    ~JsonWriter() override;
    JsonWriter(const JsonWriter &) = delete;
    JsonWriter &operator=(const JsonWriter &) = delete;

    void beginObject() override;
    void endObject() override;
    void beginArray() override;
    void endArray() override;

    using JsonOut::key;
    JsonWriter &key(std::string_view k) override;
    JsonWriter &key(QStringView k) override;

    using JsonOut::string;
    void null() override;
    void boolean(bool b) override;
    void number(double d) override;
    void integer(qint64 i) override;
    void string(QStringView s) override;
    void string(std::string_view ascii) override;
    void value(const QJsonValue &v) override;
    void jsonText(const std::function<void(JsonOut &)> &write) override;
    void laterJsonText(std::function<void(JsonOut &)> write) override;

    // After the last value of the top level: the line feed QJsonDocument ends indented text with.
    void finish();

    // A text left out to be written later: where its string goes in the text (before the byte at
    // `at` of the text written without it), and its writer.
    struct LaterText {
        qsizetype at = 0;
        std::function<void(JsonOut &)> write;
    };
    // From now on laterJsonText leaves its texts out (a compact writer into an array only).
    void keepTextsForLater();
    // The texts left out, in the order of their places; complete once the top-level value is.
    std::vector<LaterText> takeLaterTexts() { return std::move(m_later); }
    // Appends the string that jsonText writes of what `write` writes into compact text: a text
    // left out, written at its place.
    static void appendJsonText(QByteArray &out, const std::function<void(JsonOut &)> &write);

private:
    struct Level {
        bool object = false;
        bool empty = true;
        bool keyed = false;    // a key was written and its value not yet
        // Objects: the last key, for the order check; a short one (nearly every key) is kept in
        // place, where a string's assignment for each member cost a fifth of a view's writing.
        bool longKey = false;
        std::uint8_t shortLength = 0;
        std::array<char, 30> shortKey;
        std::string lastLongKey;

        std::string_view lastKey() const
        {
            return longKey ? std::string_view(lastLongKey) : std::string_view(shortKey.data(), shortLength);
        }
        void setLastKey(std::string_view k)
        {
            longKey = k.size() > shortKey.size();
            if (longKey) {
                lastLongKey.assign(k);
            } else {
                std::memcpy(shortKey.data(), k.data(), k.size());
                shortLength = std::uint8_t(k.size());
            }
        }
    };

    void beforeValue();
    void afterValue();
    void beforeKey(std::string_view utf8);
    void open(char bracket, bool object);
    void close(char bracket, bool object);
    void newline(int depth);
    void escaped(QStringView s);
    void escaped(std::string_view latin1);

    // Bytes are written straight into the array, which is kept longer than the text while the
    // writer works (QByteArray's own append costs too much when fed a few bytes at a time) and cut
    // to the text's length whenever the caller may read it.
    void reserve(qsizetype n)
    {
        if (m_end - m_cur < n)
            grow(n);
    }
    char *take(qsizetype n)
    {
        reserve(n);
        char *p = m_cur;
        m_cur += n;
        return p;
    }
    void grow(qsizetype n);
    void put(const char *text, qsizetype n) { std::memcpy(take(n), text, size_t(n)); }
    void put(std::string_view text) { put(text.data(), qsizetype(text.size())); }
    void put(char c) { *take(1) = c; }
    void quote() { put(m_quoted ? std::string_view("\\\"") : std::string_view("\"")); }
    void flush();
    bool drain(qsizetype room);

    QByteArray m_staged;     // the sink's text not yet handed to it
    QIODevice *m_sink = nullptr;
    QByteArray &m_out;
    const bool m_indented;
    const bool m_quoted;
    bool m_keepsLater = false;
    std::vector<LaterText> m_later;
    std::vector<Level> m_levels;
    char *m_cur = nullptr;   // null while the array holds just the text
    char *m_end = nullptr;
};

// Builds the Qt JSON value of what is written; `result()` once the top-level value is complete.
class JsonTree final : public JsonOut {
public:
    void beginObject() override;
    void endObject() override;
    void beginArray() override;
    void endArray() override;

    using JsonOut::key;
    JsonTree &key(std::string_view k) override;
    JsonTree &key(QStringView k) override;

    using JsonOut::string;
    void null() override { value(QJsonValue(QJsonValue::Null)); }
    void boolean(bool b) override { value(QJsonValue(b)); }
    void number(double d) override;
    void integer(qint64 i) override { value(QJsonValue(i)); }
    void string(QStringView s) override { value(QJsonValue(s.toString())); }
    void string(std::string_view ascii) override;
    void value(const QJsonValue &v) override;
    void jsonText(const std::function<void(JsonOut &)> &write) override;

    const QJsonValue &result() const { return m_result; }

private:
    struct Frame {
        bool object = false;
        QJsonObject members;
        QJsonArray elements;
        QString key;
    };
    std::vector<Frame> m_frames;
    QJsonValue m_result;
};

}  // namespace quorl
