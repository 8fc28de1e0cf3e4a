/*
 * Checks the text that JsonWriter produces byte for byte against what QJsonDocument writes for the
 * same value, so Qt is the reference and few expected strings are spelled out here. Values go
 * through a comparison in compact and indented style, covering numbers, escapes, nesting and very
 * large output. Other cases write JSON text inside a JSON string through jsonText and compare that
 * with doing it in two steps. The last ones drive JsonWriter and JsonTree with the same calls and
 * expect std::logic_error when calls come in a wrong order.
 */
#include "model/json_writer.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

using quorl::JsonOut;
using quorl::JsonTree;
using quorl::JsonWriter;

namespace {

QByteArray written(const QJsonValue &v, JsonWriter::Style style, bool quoted = false)
{
    QByteArray out;
    JsonWriter w(out, style, quoted);
    w.value(v);
    return out;
}

// What QJsonDocument writes for a value, without the line feed that ends indented text.
QByteArray qtText(const QJsonValue &v, QJsonDocument::JsonFormat format)
{
    // QJsonDocument takes an array or an object at its root. A bare number or string would fall to
    // toObject() and come out as an empty object, so callers wrap scalars in a container.
    QByteArray text = v.isArray() ? QJsonDocument(v.toArray()).toJson(format) : QJsonDocument(v.toObject()).toJson(format);
    if (text.endsWith('\n'))
        text.chop(1);
    return text;
}

void expectSameAsQt(const QJsonValue &v)
{
    EXPECT_EQ(written(v, JsonWriter::Style::compact), qtText(v, QJsonDocument::Compact));
    EXPECT_EQ(written(v, JsonWriter::Style::indented), qtText(v, QJsonDocument::Indented));
}

}  // namespace

TEST(JsonWriter, NumbersAsQtWritesThem)
{
    // Up to 2^53 a double holds every whole number; above it the step is 2, so two53 + 2 is the
    // next one.
    const double two53 = 9007199254740992.0;
    // NaN and the infinities have no JSON form and Qt writes null for them. The qint64
    // 9007199254740993 is 2^53 + 1, which would turn into ...992 if it passed through a double.
    QJsonArray table{0.0, -0.0, 1.0, -1.0, 0.5, 0.1, 1.0 / 3, 100.0, 1e15, 9e15, 9.1e15, two53, two53 + 2, -two53,
                     1e16, 1e17, 123456789012345678.0, 4611686018427387904.0, 1e21, 1e-5, 1e-4, 0.0001234, 1.5e-7,
                     123e-20, 5e-324, 1.7976931348623157e308, -2.5e-5, 12345678901234.5, 1e300, NAN, INFINITY,
                     -INFINITY, qint64(9007199254740993), std::numeric_limits<qint64>::min(), 42};
    expectSameAsQt(table);

    // And a large sample of doubles of every magnitude and of the kind documents hold.
    std::mt19937_64 rng(7);
    QJsonArray sample;
    for (int i = 0; i < 20000; ++i) {
        quint64 bits = rng();
        double any;
        // Copying raw bits reaches every exponent, and so also subnormals, NaN and infinities,
        // which arithmetic on small integers would hardly give.
        std::memcpy(&any, &bits, sizeof any);
        sample.append(any);
        sample.append(std::ldexp(double(rng() % 100000) / double(1 + rng() % 1000), int(rng() % 120) - 60));
        // The cast to qint64 comes before the subtraction because rng() is unsigned: a remainder
        // of 5 less 1000000 would otherwise wrap to a huge number instead of giving -9999.95.
        sample.append(double(qint64(rng() % 2000000) - 1000000) / 100.0);
        // Thousandths, as imported outlines hold them, from the smallest to fifteen digits.
        sample.append(double(qint64(rng() % 2000000) - 1000000) / 1000.0);
        sample.append(double(qint64(rng() % 2000000000000000) - 1000000000000000) / 1000.0);
        sample.append(double(qint64(rng() % 200) - 100) / 1000.0);
    }
    expectSameAsQt(QJsonArray{0.001, -0.001, 0.01, 0.1, 0.999, 1.001, 999999999999.999, -999999999999.999,
                              1000000000000.001, 1e12 + 0.5, 0.1 + 0.2, 0.3, 2.675, 1.0005, 0.0005});
    expectSameAsQt(sample);
}

TEST(JsonWriter, StringsAsQtEscapesThem)
{
    // Every code unit of the basic plane, alone and before a letter, and surrogates paired,
    // lone, reversed and doubled.
    QJsonArray strings;
    QString all;
    for (int u = 0; u < 0x10000; ++u) {
        all.append(QChar(char16_t(u)));
        // The letter also keeps neighbours apart: without it 0xDBFF and 0xDC00 would join into a
        // valid pair and not be tested as lone surrogates.
        all.append(u'x');
    }
    strings.append(all);
    const char16_t pairs[][3] = {{0xD83D, 0xDE00, 0}, {0xD800, 0, 0}, {0xDC00, 0xD800, 0}, {0xD800, 0xD800, 0xDC00}, {0xDBFF, 0xDFFF, 0}};
    for (const auto &p : pairs)
        strings.append(QString::fromUtf16(p));
    strings.append(QStringLiteral("quote \" backslash \\ slash / tab \t nul ") + QChar(0) + u'.');
    expectSameAsQt(strings);
    // Keys are escaped the same way.
    expectSameAsQt(QJsonObject{{QStringLiteral("a\"b\n\u00e9"), 1}, {QStringLiteral("plain"), 2}});
}

TEST(JsonWriter, NestingAndEmptyContainersInBothStyles)
{
    const QJsonObject nested{
        {QStringLiteral("array"), QJsonArray{1, QJsonArray(), QJsonObject(), QJsonArray{QJsonObject{{QStringLiteral("k"), true}}}}},
        {QStringLiteral("empty"), QJsonObject()},
        {QStringLiteral("null"), QJsonValue::Null},
        {QStringLiteral("string"), QStringLiteral("text")},
        {QStringLiteral("z"), QJsonObject{{QStringLiteral("deeper"), QJsonObject{{QStringLiteral("deepest"), false}}}}}};
    expectSameAsQt(nested);
    expectSameAsQt(QJsonArray());
    expectSameAsQt(QJsonObject());

    // Deeper than one block of indentation, plain and quoted.
    QJsonValue deep = QJsonObject{{QStringLiteral("bottom"), 1}};
    // Each round wraps the last value in one more array, so "bottom" ends up 301 levels deep,
    // which is 1204 spaces at Qt's four per level.
    for (int i = 0; i < 300; ++i)
        deep = QJsonArray{i, deep};
    expectSameAsQt(deep);
    QByteArray once;
    JsonWriter reply(once);
    reply.jsonText([&](JsonOut &w) { w.value(deep); });
    // A string cannot be a document root, so it is put in an array of one; mid(1) and chopped(1)
    // then take off the brackets, leaving the quoted string.
    EXPECT_EQ(once, QJsonDocument(QJsonArray{QString::fromUtf8(qtText(deep, QJsonDocument::Indented))})
                        .toJson(QJsonDocument::Compact)
                        .mid(1)
                        .chopped(1));
}

TEST(JsonWriter, TextsOfManyMegabytesAsQtWritesThem)
{
    // Past a few megabytes the text moves to arrays taken in huge pages; what was written before
    // each move must come along whole, in both styles and inside a reply's string.
    QJsonArray rows;
    for (int i = 0; rows.size() < 120000; ++i)
        rows.append(QJsonObject{{QStringLiteral("id"), i}, {QStringLiteral("name"), QStringLiteral("Row \"%1\" \u00e9").arg(i)},
                                {QStringLiteral("x"), i / 7.0}});
    expectSameAsQt(rows);
    QByteArray once;
    JsonWriter reply(once);
    reply.jsonText([&](JsonOut &w) { w.value(rows); });
    // Makes sure the output passes 8 MiB, so that a smaller sample cannot let the test pass
    // without reaching the growth it is about.
    ASSERT_GT(once.size(), 8 << 20);
    // Compared with == inside EXPECT_TRUE, since EXPECT_EQ would print both texts of many
    // megabytes on a failure.
    EXPECT_TRUE(once == QJsonDocument(QJsonArray{QString::fromUtf8(qtText(rows, QJsonDocument::Indented))})
                            .toJson(QJsonDocument::Compact)
                            .mid(1)
                            .chopped(1));
}

TEST(JsonWriter, QuotedTextIsTheTextWrittenAsAString)
{
    // A view written once into a reply must equal the view written as text and that text then
    // written as a string, as a reply built in two steps would hold it.
    const QJsonObject view{{QStringLiteral("name"), QStringLiteral("Line \"one\"\n\ttwo \\ \u00e9 ") + QChar(0xD800)},
                           {QStringLiteral("list"), QJsonArray{1.5, QJsonObject(), QJsonArray{}}}};
    QByteArray once;
    JsonWriter reply(once);
    reply.beginObject();
    reply.key("text").jsonText([&](JsonOut &w) { w.value(view); });
    reply.endObject();
    const QString asText = QString::fromUtf8(qtText(view, QJsonDocument::Indented));
    EXPECT_EQ(once, QJsonDocument(QJsonObject{{QStringLiteral("text"), asText}}).toJson(QJsonDocument::Compact));

    JsonTree tree;
    tree.beginObject();
    tree.key("text").jsonText([&](JsonOut &w) { w.value(view); });
    tree.endObject();
    // The tree holds the string's value, not its escaped form, so it is compared with asText
    // directly.
    EXPECT_EQ(tree.result().toObject().value(QStringLiteral("text")).toString(), asText);
}

TEST(JsonWriter, TreeAndTextAgreeAndKeysMustComeInOrder)
{
    // Takes the base type so that one sequence of calls serves both outputs. Keys ascend because a
    // QJsonObject keeps its keys sorted, and the text must match that order.
    const auto write = [](JsonOut &out) {
        out.beginObject();
        out.key("a").integer(1);
        out.key("b").beginArray();
        out.number(2.5);
        out.number(NAN);
        out.string("x");
        out.null();
        out.endArray();
        out.key(QStringLiteral("c")).boolean(true);
        out.endObject();
    };
    QByteArray text;
    JsonWriter writer(text, JsonWriter::Style::indented);
    write(writer);
    JsonTree tree;
    write(tree);
    EXPECT_EQ(text, qtText(tree.result(), QJsonDocument::Indented));

    const struct {
        const char *name;
        std::function<void(JsonWriter &)> write;
    } faults[] = {
        {"out of order", [](JsonWriter &w) { w.beginObject(); w.key("b").integer(1); w.key("a").integer(2); }},
        {"twice", [](JsonWriter &w) { w.beginObject(); w.key("a").integer(1); w.key("a").integer(2); }},
        {"no key", [](JsonWriter &w) { w.beginObject(); w.integer(1); }},
        {"key in an array", [](JsonWriter &w) { w.beginArray(); w.key("a"); }},
        {"wrong bracket", [](JsonWriter &w) { w.beginArray(); w.endObject(); }},
    };
    for (const auto &f : faults) {
        SCOPED_TRACE(f.name);
        QByteArray out;
        // A new writer for each fault, so that containers left open by one case cannot cause the
        // throw in the next.
        JsonWriter w(out);
        EXPECT_THROW(f.write(w), std::logic_error);
    }
}
