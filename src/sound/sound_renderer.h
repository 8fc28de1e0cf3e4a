#pragma once

// Renders a soundtrack's enabled chain once per distinct source and chain: decoded sources and
// finished chains stay in a small memory memo, and every finished chain is written to a cache
// file named by a hash of the source file's identity and of the chain, so it survives the
// process. One renderer per process; its background work runs on one shared worker thread.

#include "model/soundtrack.h"
#include "pcm_buffer.h"
#include "sound_file.h"

#include <QFuture>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QHash>

#include <exception>
#include <functional>
#include <optional>

namespace quorl {

// Thrown when a render was cancelled between two operations.
class SoundRenderCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "sound render cancelled"; }
};

class AudioRenderer {
public:
    struct Rendered {
        QString path;         // the cache file, or the source itself when the chain is empty
        double duration = 0;  // seconds
        bool operator==(const Rendered &) const = default;
    };
    // Asked before each operation of a chain; true stops the render.
    using Cancelled = std::function<bool()>;

    // The one renderer. Creating it installs the soundtrack's cache-path locator.
    static AudioRenderer &shared();

    // Blocking forms, for callers already off the main thread. Errors: MediaError (decoding,
    // writing), ToolError (an operation's range), SoundRenderCancelled.
    Rendered render(const Soundtrack &s, const Cancelled &cancelled = {});
    PCM processed(const Soundtrack &s, const Cancelled &cancelled = {});
    PCM source(const QString &path);
    // The length in seconds of the sound at `path`, found by decoding it (for a file that does not
    // state it): kept as the source when it fits in memory, as source() keeps it; otherwise only
    // counted, a piece at a time, so that the sound can still be trimmed to what fits. The length
    // found is remembered for the file as it is now, to refuse an edit that would not fit before
    // decoding it again.
    double decodedLength(const QString &path);

    // The same on the shared worker thread, one request at a time; cancel() on the future
    // stops the chain before its next operation.
    QFuture<Rendered> renderAsync(const Soundtrack &s);
    // A chain already in the memo is answered at once, without waiting for the worker.
    QFuture<PCM> processedAsync(const Soundtrack &s);
    // Runs `work` on that worker, in turn with the renders: a test holds the worker with it, so
    // that a render asked for meanwhile is sure to be under way when the test acts.
    static QFuture<void> onRenderWorker(std::function<void()> work);

    // Where the rendering of the enabled chain lives, whether or not it exists; none without
    // enabled operations. Any thread.
    static std::optional<QString> cacheURL(const Soundtrack &s);
    // <user cache folder>/Sound, created on demand.
    static QString cacheFolder();
    // 32 lower-case hex digits: SHA-256 of the source's path, size and modification time and of
    // the run of operations (kind, range, parameters; never the id or the enabled flag).
    static QString key(const QString &sourcePath, const QList<AudioOp> &ops);
    // Lets the model's playbackPath() find rendered files.
    static void installCacheLocator();

    // Memo limits: at most 4 entries and 120,000,000 samples, the newest entry always kept.
    // clearMemo() also drops the kept source and the lengths decodedLength() measured.
    void remember(const QString &key, const PCM &pcm);
    QStringList memoKeys() const;
    void clearMemo();
    // Tests lower the sample limit instead of filling half a gigabyte.
    void setMemoSampleLimit(qint64 samples);

private:
    AudioRenderer() = default;
    std::optional<PCM> recalled(const QString &key) const;
    // With the mutex held: takes out the oldest entries beyond the limits for a memo that would
    // hold `entries` entries of `total` samples, the newest kept; the caller recycles them.
    QList<PCM> evictOldest(qsizetype entries, qint64 total);
    // Lets go now of what storing `samples` under `key` will make the memo let go, so that the
    // work that makes them reuses its channels instead of fresh memory.
    void makeRoom(const QString &key, qint64 samples);
    // The decoded source from the memo, or kept after the memo let it go.
    std::optional<PCM> recalledSource(const QString &key);
    // Remembers a decoded source under `key`, and keeps it after the memo lets it go when small.
    PCM keptAsSource(const QString &key, const PCM &pcm);
    // The frames decodedLength() counted in the source of this key, when it did.
    std::optional<qint64> measuredFrames(const QString &key) const;
    // The start of the chain `ops` on the soundtrack's file, decoded: the source, or the result
    // of the first `done` operations when they were applied while decoding.
    PCM decodedFor(const Soundtrack &s, const QList<AudioOp> &ops, qsizetype &done);
    PCM processedWithin(const Soundtrack &s, const Cancelled &cancelled);

    mutable QMutex mutex_;
    QHash<QString, PCM> memo_;
    QStringList memoOrder_;
    // The latest decoded source, kept after the memo lets it go when it is at most half the
    // memo's samples: chains varied one after another each start from it, and with four entries
    // (three of a sound of several minutes) the source would otherwise be decoded again every
    // fourth edit, or every edit once the memo is full.
    QString keptSourceKey_;
    PCM keptSource_;
    qint64 memoSampleLimit_ = 120000000;
    // Frames of the sources decodedLength() measured, by source key: a changed file has another
    // key. One number per file loaded, so nothing bounds it.
    QHash<QString, qint64> measured_;
};

}  // namespace quorl
