#pragma once

// A PDF read from its file while it is interpreted rather than held whole in memory. Each parse
// (one per thread) reads through its own source over one open descriptor, by offset, so the
// parses share no position in the file. The file is taken as it was opened: one changed since
// reads as changed, never as its new bytes mixed with the old.

#include <qpdf/InputSource.hh>

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace quorl {

// An open regular file, closed once the last parse reading it is gone.
class PDFFile {
public:
    // Takes `fd`, open for reading; nothing (the descriptor closed) when it cannot be examined.
    static std::shared_ptr<PDFFile> adopt(int fd);
    ~PDFFile();
    PDFFile(const PDFFile &) = delete;
    PDFFile &operator=(const PDFFile &) = delete;

    // Its size when it was opened: every parse sees a file of this length.
    qint64 size() const { return size_; }
    // Reads `length` bytes at `offset`, all of them within size(). False when the file no longer
    // gives them (it shrank, or the disk failed); it then counts as changed from here on.
    bool read(char *into, qint64 length, qint64 offset);
    // Whether a read found it changed.
    bool foundChanged() const { return changed_.load(std::memory_order_relaxed); }
    // Whether it still is as it was opened: no read found it changed, and its size and time of
    // modification are the same.
    bool unchanged() const;

private:
    PDFFile(int fd, qint64 size, qint64 modifiedSeconds, qint64 modifiedNanoseconds);

    int fd_;
    qint64 size_;
    qint64 modifiedSeconds_;
    qint64 modifiedNanoseconds_;
    std::atomic<bool> changed_{false};
};

// What one parse reads the file through: the bytes it asks for come from a window read ahead,
// since qpdf reads a few bytes at a time. Once the file is found changed it reads as ended, so
// that no parse goes on over bytes that are not the file's.
class PDFFileSource final : public InputSource {
public:
    // `name` is what qpdf's messages call it.
    PDFFileSource(std::shared_ptr<PDFFile> file, std::string name);

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const &getName() const override { return name_; }
    qpdf_offset_t tell() override { return at_; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { at_ = 0; }
    size_t read(char *buffer, size_t length) override;
    void unreadCh(char ch) override;

    static constexpr qpdf_offset_t windowBytes = 64 * 1024;

private:
    // Makes the window hold the byte at `offset` (within the file); false when the file could
    // not give it.
    bool hold(qpdf_offset_t offset);
    // The byte at `offset` (within the file), or -1 when the file could not give it.
    int byteAt(qpdf_offset_t offset);
    // Reads as ended from here on.
    qpdf_offset_t ended();

    std::shared_ptr<PDFFile> file_;
    std::string name_;
    qpdf_offset_t size_;
    qpdf_offset_t at_ = 0;
    std::vector<char> window_;
    qpdf_offset_t windowStart_ = 0;
    qpdf_offset_t windowLength_ = 0;
};

}  // namespace quorl
