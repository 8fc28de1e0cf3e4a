/*
 * Lets several parses read one open file at once, each through a window of its own. A parse's
 * reads and line searches ask hold() for the byte they need; it moves the window there and fills
 * it through PDFFile::read(), which takes an explicit offset and so shares no position. A read
 * that fails marks the shared PDFFile as changed, and from then on no source over it can refill
 * its window: its parse comes to an early end. unchanged() also compares the file with the size
 * and time recorded at opening.
 */
#include "pdf_file_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace quorl {

std::shared_ptr<PDFFile> PDFFile::adopt(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 0) {
        ::close(fd);
        // The descriptor belongs to this function from the call on, so the failing path closes it
        // too; the caller must not.
        return nullptr;
    }
    return std::shared_ptr<PDFFile>(new PDFFile(fd, qint64(info.st_size), qint64(info.st_mtim.tv_sec),
                                                qint64(info.st_mtim.tv_nsec)));
}

PDFFile::PDFFile(int fd, qint64 size, qint64 modifiedSeconds, qint64 modifiedNanoseconds)
    : fd_(fd), size_(size), modifiedSeconds_(modifiedSeconds), modifiedNanoseconds_(modifiedNanoseconds)
{
}

PDFFile::~PDFFile() { ::close(fd_); }

bool PDFFile::read(char *into, qint64 length, qint64 offset)
{
    // By offset, never by the descriptor's position: parses on other threads read it at once.
    while (length > 0) {
        const ssize_t got = ::pread(fd_, into, size_t(length), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file now ends before a byte that lay within its recorded size, so it
        // counts as a change just as an error does.
        if (got <= 0) {
            changed_.store(true, std::memory_order_relaxed);
            return false;
        }
        into += got;
        offset += got;
        length -= got;
    }
    return true;
}

bool PDFFile::unchanged() const
{
    if (foundChanged())
        return false;
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        return false;
    return qint64(info.st_size) == size_ && qint64(info.st_mtim.tv_sec) == modifiedSeconds_ &&
           qint64(info.st_mtim.tv_nsec) == modifiedNanoseconds_;
}

PDFFileSource::PDFFileSource(std::shared_ptr<PDFFile> file, std::string name)
    : file_(std::move(file)), name_(std::move(name)), size_(file_->size())
{
}

// Offsets, the end of the file and unreading read as they do for a file held in memory, so that
// a parse reads every file as it did when it was read whole first.

bool PDFFileSource::hold(qpdf_offset_t offset)
{
    if (offset >= windowStart_ && offset < windowStart_ + windowLength_)
        return true;
    // Only a refill is refused once the file is found changed; bytes already in the window were
    // read before and are still served.
    if (file_->foundChanged())
        return false;
    if (window_.empty())
        window_.resize(size_t(windowBytes));
    // From a little before, for the step back a parser takes now and then.
    constexpr qpdf_offset_t page = 4096;
    // Offset 10000 starts the window at 8192; in a file of 10500 bytes its length is then 2308,
    // cut at the end of the file.
    const qpdf_offset_t start = offset / page * page;
    const qpdf_offset_t length = std::min(windowBytes, size_ - start);
    // Emptied before reading, since a failed read may have overwritten part of the buffer while
    // the old start still stands.
    windowLength_ = 0;
    if (!file_->read(window_.data(), length, start))
        return false;
    windowStart_ = start;
    windowLength_ = length;
    return true;
}

int PDFFileSource::byteAt(qpdf_offset_t offset)
{
    if (!hold(offset))
        return -1;
    return static_cast<unsigned char>(window_[size_t(offset - windowStart_)]);
}

qpdf_offset_t PDFFileSource::ended()
{
    at_ = size_;
    last_offset = size_;
    return size_;
}

qpdf_offset_t PDFFileSource::findAndSkipNextEOL()
{
    if (at_ < 0)
        throw std::logic_error("INTERNAL ERROR: PDFFileSource offset < 0");
    if (at_ >= size_)
        return ended();
    qpdf_offset_t p = at_;
    for (;;) {
        if (p >= size_) {
            at_ = size_;
            return size_;
        }
        if (!hold(p))
            return ended();
        const char *from = window_.data() + (p - windowStart_);
        const char *to = window_.data() + windowLength_;
        const char *eol = std::find_if(from, to, [](char c) { return c == '\r' || c == '\n'; });
        // With no line end in this window, p lands on the first byte after it and the loop holds
        // the next one.
        p += eol - from;
        if (eol != to)
            break;
    }
    const qpdf_offset_t found = p;
    // The whole run of line ends is skipped: "ab\r\n\ncd" read from 0 answers 2 and leaves the
    // position at 5.
    at_ = found + 1;
    for (; at_ < size_; ++at_) {
        const int c = byteAt(at_);
        if (c < 0)
            return ended();
        if (c != '\r' && c != '\n')
            break;
    }
    return found;
}

void PDFFileSource::seek(qpdf_offset_t offset, int whence)
{
    qpdf_offset_t base = 0;
    switch (whence) {
    case SEEK_SET:
        break;
    case SEEK_END:
        base = size_;
        break;
    case SEEK_CUR:
        base = at_;
        break;
    default:
        throw std::logic_error("INTERNAL ERROR: invalid argument to PDFFileSource::seek");
    }
    qpdf_offset_t to = 0;
    if (__builtin_add_overflow(base, offset, &to))
        throw std::range_error(name_ + ": seek past the range of offsets");
    // Stored before the check, so after the throw the position stays negative, and reading raises
    // a logic error until another seek or rewind.
    at_ = to;
    if (at_ < 0)
        throw std::runtime_error(name_ + ": seek before beginning of file");
}

size_t PDFFileSource::read(char *buffer, size_t length)
{
    if (at_ < 0)
        throw std::logic_error("INTERNAL ERROR: PDFFileSource offset < 0");
    if (at_ >= size_) {
        last_offset = size_;
        return 0;
    }
    last_offset = at_;
    // The length is cut to the file's size before it turns signed, so a huge request cannot become
    // negative.
    const qpdf_offset_t wanted = std::min(size_ - at_, qpdf_offset_t(std::min<size_t>(length, size_t(size_))));
    qpdf_offset_t done = 0;
    while (done < wanted) {
        if (!hold(at_))
            break;
        const qpdf_offset_t n = std::min(wanted - done, windowStart_ + windowLength_ - at_);
        std::memcpy(buffer + done, window_.data() + (at_ - windowStart_), size_t(n));
        done += n;
        at_ += n;
    }
    return size_t(done);
}

void PDFFileSource::unreadCh(char)
{
    if (at_ > 0)
        --at_;
}

}  // namespace quorl
