// Prints the MIME type the desktop's type database gives a file name, and the types it
// inherits, one per line: how the install test asks a fresh process (whose database is read
// from XDG_DATA_DIRS) what a document type resolves to.
#include <QCoreApplication>
#include <QMimeDatabase>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromLocal8Bit(argv[1]), QMimeDatabase::MatchExtension);
    QTextStream out(stdout);
    out << type.name() << '\n';
    for (const QString &parent : type.allAncestors())
        out << parent << '\n';
    return 0;
}
