// Reading a PDF from its file: a parse must see exactly what it saw of the same bytes held in
// memory, across the edges of what is read ahead, and a file changed after it was opened must
// read as changed.

#include "pdf_test_support.h"

#include "pdf/pdf_file_source.h"

#include <qpdf/BufferInputSource.hh>

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <random>

using namespace quorl;
using namespace quorl::test;

namespace {

// Bytes with runs of line ends (mixed \r and \n) that straddle the edges of the window, and a
// file end that is neither a window's nor a page's.
QByteArray linesAcrossWindows()
{
    constexpr qsizetype window = PDFFileSource::windowBytes;
    QByteArray bytes(3 * window + 1234, 'x');
    std::mt19937 random(7);
    for (int k = 0; k < 2000; ++k)
        bytes[qsizetype(random() % quint32(bytes.size()))] = (random() & 1) ? '\n' : '\r';
    for (const qsizetype edge : {window, 2 * window, 3 * window, bytes.size()})
        for (qsizetype i = edge - 3; i < edge + 3 && i < bytes.size(); ++i)
            bytes[i] = (i & 1) ? '\r' : '\n';
    bytes[window - 10] = '\n';
    return bytes;
}

std::shared_ptr<PDFFile> opened(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return PDFFile::adopt(fd);
}

}  // namespace

TEST(PdfFileSource, ReadsAsTheSameBytesInMemory)
{
    const QByteArray bytes = linesAcrossWindows();
    PdfFiles files;
    const std::shared_ptr<PDFFile> file = opened(files.write("lines.bin", bytes));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), bytes.size());
    PDFFileSource fromFile(file, "lines.bin");
    BufferInputSource inMemory("lines.bin", bytes.toStdString());
    // The same steps on both, at offsets near the edges and anywhere, reads of every size, and
    // what qpdf's own helpers over them make of it.
    const qpdf_offset_t size = bytes.size(), window = PDFFileSource::windowBytes;
    const std::vector<qpdf_offset_t> near = {0, 1, window - 11, window - 1, window, window + 1, 2 * window - 2,
                                             3 * window - 1, size - 2, size - 1, size, size + 5};
    std::mt19937 random(11);
    for (int step = 0; step < 20'000; ++step) {
        SCOPED_TRACE(step);
        const quint32 r = random();
        const qpdf_offset_t at = r % 2 ? near[random() % near.size()] : qpdf_offset_t(random() % quint32(size + 10));
        switch (r / 2 % 7) {
        case 0:
            fromFile.seek(at, SEEK_SET);
            inMemory.seek(at, SEEK_SET);
            break;
        case 1: {
            const qpdf_offset_t back = -qpdf_offset_t(random() % 300);
            fromFile.seek(back, SEEK_END);
            inMemory.seek(back, SEEK_END);
            break;
        }
        case 2: {
            const size_t length = random() % 3 ? random() % 200 : random() % size_t(2 * window + 77);
            std::string a(length, '\0'), b(length, '\0');
            ASSERT_EQ(fromFile.read(a.data(), length), inMemory.read(b.data(), length));
            ASSERT_EQ(a, b);
            ASSERT_EQ(fromFile.getLastOffset(), inMemory.getLastOffset());
            break;
        }
        case 3:
            ASSERT_EQ(fromFile.findAndSkipNextEOL(), inMemory.findAndSkipNextEOL());
            break;
        case 4:
            fromFile.unreadCh('x');
            inMemory.unreadCh('x');
            break;
        case 5: {
            // Past the end qpdf's own helper throws, on either.
            const size_t lineLength = random() % 100;
            const auto line = [&](InputSource &source) {
                try {
                    return source.readLine(lineLength);
                } catch (const std::exception &e) {
                    return std::string("threw: ") + e.what();
                }
            };
            ASSERT_EQ(line(fromFile), line(inMemory));
            break;
        }
        case 6:
            fromFile.rewind();
            inMemory.rewind();
            break;
        }
        ASSERT_EQ(fromFile.tell(), inMemory.tell());
    }
    EXPECT_THROW(fromFile.seek(-1, SEEK_SET), std::runtime_error);
    EXPECT_TRUE(file->unchanged());
}

TEST(PdfFileSource, AFileChangedSinceItWasOpenedReadsAsChanged)
{
    const QByteArray bytes = linesAcrossWindows();
    struct Case {
        const char *name;
        std::function<void(QFile &)> change;
        // Whether reading past the first window finds it: bytes that are no longer there.
        bool readsFindIt;
    } cases[] = {
        {"unchanged", [](QFile &) {}, false},
        {"cut short", [&](QFile &f) { f.resize(bytes.size() / 3); }, true},
        {"emptied", [](QFile &f) { f.resize(0); }, true},
        {"grown", [](QFile &f) {
             f.seek(f.size());
             f.write("more");
         },
         false},
        // Rewritten in place to the same size: its time of modification tells.
        {"rewritten", [&](QFile &f) {
             const QDateTime modified = f.fileTime(QFileDevice::FileModificationTime);
             f.write(QByteArray(bytes.size(), 'y'));
             f.flush();
             f.setFileTime(modified.addSecs(2), QFileDevice::FileModificationTime);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfFiles files;
        const QString path = files.write("changing.bin", bytes);
        const std::shared_ptr<PDFFile> file = opened(path);
        ASSERT_TRUE(file);
        PDFFileSource source(file, "changing.bin");
        char first[16];
        ASSERT_EQ(source.read(first, sizeof first), sizeof first);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        c.change(f);
        f.close();
        const bool same = std::string_view(c.name) == "unchanged";
        EXPECT_EQ(file->unchanged(), same);
        // Past the window read, a file cut short gives no more bytes: nothing but its end.
        source.seek(2 * PDFFileSource::windowBytes, SEEK_SET);
        std::string rest(1000, '\0');
        const size_t got = source.read(rest.data(), rest.size());
        EXPECT_EQ(got, c.readsFindIt ? 0u : rest.size());
        EXPECT_EQ(file->foundChanged(), c.readsFindIt);
        if (c.readsFindIt) {
            source.seek(PDFFileSource::windowBytes + 5, SEEK_SET);
            EXPECT_EQ(source.findAndSkipNextEOL(), file->size());
            EXPECT_EQ(source.tell(), file->size());
        }
    }
}
