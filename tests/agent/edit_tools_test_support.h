#pragma once

// Shared by the tests of the editing tool groups: ids of named layers as argument text, and
// argument objects built from a JSON text with those ids filled in.

#include "agent_test_support.h"

#include "model/json_io.h"

namespace quorl::test {

class EditToolsFixture : public AgentFixture {
protected:
    QString idText(const QString &name) const { return uuidText(idOf(name)); }
    QJsonArray idArray(const QStringList &list) const
    {
        QJsonArray a;
        for (const QString &n : list)
            a.append(idText(n));
        return a;
    }
    // The JSON text with every "@Name" replaced by that layer's id text.
    QJsonObject args(QString json) const
    {
        for (const Layer &l : model.document().allLayers())
            if (!l->name.isEmpty())
                json.replace(QStringLiteral("@") + l->name + QStringLiteral("@"), uuidText(l->id));
        const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
        EXPECT_TRUE(doc.isObject()) << json.toStdString();
        return doc.object();
    }
    QJsonObject args(const char *json) const { return args(QString::fromUtf8(json)); }
    // The layer whose id text is given, or an empty placeholder.
    Layer byId(const QString &id) const
    {
        const std::optional<QUuid> uuid = parseUuid(id);
        return (uuid ? model.document().layer(*uuid) : std::nullopt).value_or(Layer());
    }
    static QStringList idTexts(const QJsonArray &records, const QString &key = QStringLiteral("id"))
    {
        QStringList out;
        for (const QJsonValue &v : records)
            out << (v.isString() ? v.toString() : v.toObject().value(key).toString());
        return out;
    }
};

}  // namespace quorl::test
