#pragma once

// The inputs every fuzzer's replay in the ordinary test run goes through: each input that ever
// made the fuzzer of `parser` fail, kept as tests/data/fuzz-regressions/<parser>-<what>, and
// the fuzzer's seed corpus (tests/fuzz/<parser>_seed_corpus/).

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <utility>

namespace quorl::test {

struct FuzzInput {
    QString path;
    QByteArray bytes;
    bool kept = false;  // a kept failure rather than a seed
};

inline QList<FuzzInput> fuzzInputs(const QString &parser)
{
    QList<FuzzInput> out;
    const QList<std::pair<QString, QString>> places{
        {QStringLiteral(QUORL_TEST_DATA "/fuzz-regressions"), parser + QStringLiteral("-*")},
        {QStringLiteral(QUORL_TEST_DATA "/../fuzz/") + parser + QStringLiteral("_seed_corpus"), QStringLiteral("*")},
    };
    for (const auto &[folder, pattern] : places) {
        const QDir dir(folder);
        for (const QString &name : dir.entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                out.append({file.fileName(), file.readAll(), pattern != u"*"});
        }
    }
    return out;
}

}  // namespace quorl::test
