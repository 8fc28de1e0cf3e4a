#include "sound_renderer.h"

#include "sound_chain.h"
#include "sound_file.h"
#include "sound_memory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QStandardPaths>
#include <QThreadPool>

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <utility>

namespace quorl {
namespace {

// One worker for every render: chains are heavy, and one at a time keeps the memo useful.
QThreadPool &worker()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

QString shortest(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    QString s = QString::fromLatin1(buf, int(r.ptr - buf));
    if (!s.contains(u'.') && !s.contains(u'e') && !s.contains(u'n') && !s.contains(u'i'))
        s += QStringLiteral(".0");
    return s;
}

template <typename T, typename F>
QFuture<T> onWorker(F work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    worker().start([promise, work = std::move(work)] {
        try {
            promise->addResult(work([promise] { return promise->isCanceled(); }));
        } catch (const SoundRenderCancelled &) {
            promise->future().cancel();
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

}  // namespace

AudioRenderer &AudioRenderer::shared()
{
    static AudioRenderer *renderer = [] {
        installCacheLocator();
        return new AudioRenderer;  // never destroyed: it outlives every caller
    }();
    return *renderer;
}

void AudioRenderer::installCacheLocator()
{
    Soundtrack::setCachePathLocator([](const Soundtrack &s) { return cacheURL(s); });
}

QString AudioRenderer::cacheFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/Sound");
    QDir().mkpath(folder);  // a failure shows up as the write's own error
    return folder;
}

QString AudioRenderer::key(const QString &sourcePath, const QList<AudioOp> &ops)
{
    qint64 size = 0;
    double time = 0;
    struct stat st{};
    if (::stat(QFile::encodeName(sourcePath).constData(), &st) == 0) {
        size = st.st_size;
        time = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
    }
    const QString text = sourcePath + u'|' + QString::number(size) + u'|' + shortest(time);
    QJsonArray steps;
    for (const AudioOp &op : ops) {
        QJsonObject step;  // keys come out sorted: end, kind, params, start
        step[QStringLiteral("kind")] = rawValue(op.kind);
        if (op.start)
            step[QStringLiteral("start")] = *op.start;
        if (op.end)
            step[QStringLiteral("end")] = *op.end;
        QJsonObject params;
        for (auto it = op.params.cbegin(); it != op.params.cend(); ++it)
            params[it.key()] = it.value();
        step[QStringLiteral("params")] = params;
        steps.append(step);
    }
    QByteArray bytes = text.toUtf8() + QJsonDocument(steps).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).left(16).toHex());
}

std::optional<QString> AudioRenderer::cacheURL(const Soundtrack &s)
{
    const QList<AudioOp> ops = s.activeOps();
    if (ops.isEmpty())
        return std::nullopt;
    return cacheFolder() + u'/' + key(s.path, ops) + QStringLiteral(".caf");
}

std::optional<PCM> AudioRenderer::recalled(const QString &key) const
{
    QMutexLocker lock(&mutex_);
    const auto it = memo_.constFind(key);
    if (it == memo_.cend())
        return std::nullopt;
    return *it;
}

namespace {

qint64 samplesOf(const PCM &p) { return qint64(p.channelCount()) * p.frameCount(); }

}  // namespace

QList<PCM> AudioRenderer::evictOldest(qsizetype entries, qint64 total)
{
    QList<PCM> released;
    while (entries >= 2 && (entries > 4 || total > memoSampleLimit_)) {
        PCM gone = memo_.take(memoOrder_.takeFirst());
        total -= samplesOf(gone);
        --entries;
        released.append(std::move(gone));
    }
    return released;
}

void AudioRenderer::remember(const QString &key, const PCM &pcm)
{
    // What the memo lets go becomes spare channels for the next operations, outside the lock.
    QList<PCM> released;
    {
        QMutexLocker lock(&mutex_);
        released.append(std::exchange(memo_[key], pcm));
        memoOrder_.removeAll(key);
        memoOrder_.append(key);
        qint64 total = 0;
        for (const PCM &p : std::as_const(memo_))
            total += samplesOf(p);
        released += evictOldest(memoOrder_.size(), total);
    }
    for (PCM &p : released)
        PCM::recycle(std::move(p));
}

void AudioRenderer::makeRoom(const QString &key, qint64 samples)
{
    QList<PCM> released;
    {
        QMutexLocker lock(&mutex_);
        if (memo_.contains(key))
            return;  // replaced in place
        qint64 total = samples;
        for (const PCM &p : std::as_const(memo_))
            total += samplesOf(p);
        released = evictOldest(memoOrder_.size() + 1, total);
    }
    for (PCM &p : released)
        PCM::recycle(std::move(p));
}

QStringList AudioRenderer::memoKeys() const
{
    QMutexLocker lock(&mutex_);
    return memoOrder_;
}

void AudioRenderer::setMemoSampleLimit(qint64 samples)
{
    QMutexLocker lock(&mutex_);
    memoSampleLimit_ = samples;
}

void AudioRenderer::clearMemo()
{
    QMutexLocker lock(&mutex_);
    memo_.clear();
    memoOrder_.clear();
    keptSourceKey_.clear();
    keptSource_ = PCM();
    measured_.clear();
    lock.unlock();
    PCM::dropSpareChannels();
}

std::optional<PCM> AudioRenderer::recalledSource(const QString &key)
{
    if (std::optional<PCM> hit = recalled(key))
        return hit;
    QMutexLocker lock(&mutex_);
    if (keptSourceKey_ != key)
        return std::nullopt;
    const PCM kept = keptSource_;
    lock.unlock();
    remember(key, kept);
    return kept;
}

PCM AudioRenderer::keptAsSource(const QString &key, const PCM &pcm)
{
    remember(key, pcm);
    QMutexLocker lock(&mutex_);
    const bool small = qint64(pcm.channelCount()) * pcm.frameCount() <= memoSampleLimit_ / 2;
    keptSourceKey_ = small ? key : QString();
    PCM before = std::exchange(keptSource_, small ? pcm : PCM());
    lock.unlock();
    PCM::recycle(std::move(before));
    return pcm;
}

PCM AudioRenderer::source(const QString &path)
{
    const QString k = key(path, {});
    if (std::optional<PCM> hit = recalledSource(k))
        return *hit;
    AudioIO::Reader reader(path);
    return keptAsSource(k, AudioIO::read(reader));
}

double AudioRenderer::decodedLength(const QString &path)
{
    const QString k = key(path, {});
    const auto measured = [&](qint64 frames, double rate) {
        QMutexLocker lock(&mutex_);
        measured_.insert(k, frames);
        return double(frames) / rate;
    };
    if (std::optional<PCM> hit = recalledSource(k))
        return measured(hit->frameCount(), hit->rate);
    AudioIO::Reader reader(path);
    PCM pcm = PCM::zeros(reader.channels(), 0, reader.rate());
    qint64 frames = 0;
    if (AudioIO::readWhileFits(reader, pcm)) {
        frames = keptAsSource(k, pcm).frameCount();
    } else {
        // Too long to hold: the rest is only counted, and the sound can still be trimmed to what
        // fits.
        frames = pcm.frameCount();
        pcm = PCM();
        frames += AudioIO::countRest(reader);
    }
    return measured(frames, reader.rate());
}

std::optional<qint64> AudioRenderer::measuredFrames(const QString &key) const
{
    QMutexLocker lock(&mutex_);
    const auto it = measured_.constFind(key);
    return it == measured_.cend() ? std::nullopt : std::optional<qint64>(*it);
}

PCM AudioRenderer::decodedFor(const Soundtrack &s, const QList<AudioOp> &ops, qsizetype &done)
{
    AudioIO::Reader reader(s.path);
    const int channels = reader.channels();
    const double rate = reader.rate();
    const QString sourceKey = key(s.path, {});
    // The length the file itself showed: the one it states or, for one that does not (FLAC
    // written to a pipe), the one measured when it was loaded. Only that length refuses a sound,
    // or a chain that would make it too long, before it is decoded, rather than after minutes of
    // decoding.
    qint64 shown = reader.statedFrames();
    if (shown <= 0)
        shown = measuredFrames(sourceKey).value_or(0);
    // A sound too long to hold can still be trimmed to one that fits: only the range is kept
    // while it is decoded.
    const bool trimmedFirst = !ops.isEmpty() && ops[0].kind == AudioOpKind::trim;
    if (!SoundMemory::fits(double(shown), channels) && !trimmedFirst)
        throw SoundMemory::tooLong(reader.name(), shown, channels, rate);
    if (shown > 0)
        AudioProcessor::checkChain(ops, shown, channels, rate);
    // Where the file showed nothing, the length a document holds may be anything (the file may
    // have been replaced by a shorter one of the same name): it never refuses, it only lets a trim
    // of a sound it calls too long keep its range from the start instead of decoding up to the
    // limit first, which gives the same sound whatever the file's length.
    double expected = double(shown);
    if (const double stored = s.sourceDuration * rate; shown <= 0 && std::isfinite(stored) && stored >= 1)
        expected = stored;
    // Held whole when it fits, as every source is. Past the limit, which a sound whose length was
    // not shown, or stated too short, shows only while decoding, a trim goes on from what came,
    // keeping only its range.
    if (shown > 0 && SoundMemory::fits(double(shown), channels))
        makeRoom(sourceKey, shown * channels);
    PCM pcm = PCM::zeros(channels, 0, rate);
    if ((SoundMemory::fits(expected, channels) || !trimmedFirst) && AudioIO::readWhileFits(reader, pcm))
        return keptAsSource(sourceKey, pcm);
    if (!trimmedFirst)
        throw SoundMemory::tooLong(reader.name(), std::nullopt, channels, rate);
    PCM trimmed = AudioProcessor::trimWhileDecoding(ops[0], reader, std::move(pcm));
    remember(key(s.path, ops.mid(0, 1)), trimmed);
    done = 1;
    return trimmed;
}

PCM AudioRenderer::processed(const Soundtrack &s, const Cancelled &cancelled)
{
    // Decoding and every operation hold themselves to what fits; whatever allocation still
    // fails ends here as an error the user can read, with nothing remembered.
    try {
        return processedWithin(s, cancelled);
    } catch (const std::bad_alloc &) {
        throw SoundMemory::outOfMemory(QStringLiteral("process ") + QFileInfo(s.path).fileName());
    }
}

PCM AudioRenderer::processedWithin(const Soundtrack &s, const Cancelled &cancelled)
{
    const QList<AudioOp> ops = s.activeOps();
    const qsizetype n = ops.size();
    std::optional<PCM> pcm;
    qsizetype k = n;
    // The longest chain prefix already computed: editing the end of a chain reruns only the end.
    for (; k >= 1; --k)
        if ((pcm = recalled(key(s.path, ops.mid(0, k)))))
            break;
    if (pcm && k == n)
        return *pcm;
    if (!pcm) {
        k = 0;
        pcm = recalledSource(key(s.path, {}));
        if (!pcm)
            pcm = decodedFor(s, ops, k);
    }
    if (k == n)
        return *pcm;
    makeRoom(key(s.path, ops), samplesOf(*pcm));
    for (qsizetype i = k; i < n; ++i) {
        if (cancelled && cancelled())
            throw SoundRenderCancelled();
        PCM before = std::exchange(*pcm, AudioProcessor::apply(ops[i], *pcm));
        // A step between two operations is held by nothing else: the next operation reuses it.
        PCM::recycle(std::move(before));
    }
    remember(key(s.path, ops), *pcm);
    return *pcm;
}

namespace {

double lengthOf(const PCM &pcm) { return pcm.channels.isEmpty() ? 0.0 : pcm.duration(); }

// The length of a rendering written before, when there is a readable one.
std::optional<double> writtenLength(const QString &url)
{
    if (!QFileInfo(url).isFile())
        return std::nullopt;
    const std::optional<AudioIO::Probe> p = AudioIO::probe(url);
    if (!p)
        return std::nullopt;
    return double(p->frames) / p->rate;
}

}  // namespace

AudioRenderer::Rendered AudioRenderer::render(const Soundtrack &s, const Cancelled &cancelled)
{
    const std::optional<QString> url = cacheURL(s);
    if (!url)
        return {s.path, s.sourceDuration};
    if (const std::optional<double> written = writtenLength(*url))
        return {*url, *written};
    const PCM pcm = processed(s, cancelled);
    // To a temporary file, renamed over the old one when complete. The memo holds the sound and
    // a missing or short file is rendered again, so the answer need not wait for the disk.
    AudioIO::write(pcm, *url, AudioIO::Durability::remadeOnDemand);
    return {*url, lengthOf(pcm)};
}

QFuture<AudioRenderer::Rendered> AudioRenderer::renderAsync(const Soundtrack &s)
{
    return onWorker<Rendered>([this, s](const Cancelled &cancelled) { return render(s, cancelled); });
}

QFuture<void> AudioRenderer::onRenderWorker(std::function<void()> work)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    worker().start([promise, work = std::move(work)] {
        work();
        promise->finish();
    });
    return future;
}

QFuture<PCM> AudioRenderer::processedAsync(const Soundtrack &s)
{
    // A sound already made is answered at once, not after a rendering being written on the worker.
    if (std::optional<PCM> made = recalled(key(s.path, s.activeOps())))
        return QtFuture::makeReadyFuture(std::move(*made));
    return onWorker<PCM>([this, s](const Cancelled &cancelled) { return processed(s, cancelled); });
}

}  // namespace quorl
