#include "FrameReader.h"

#include <system_error>

namespace {

// The frame of a seek or of an open is mostly the only one wanted (a thumbnail piece, the play
// manager's preview): a frame decoded ahead of it would be thrown away by the next seek, and with
// the caller's thumbnail work being short, that decoding would compete with it for the cores.
// Reading ahead pays from the second frame read in a row.
constexpr int kReadAheadFrom = 2;

} // namespace

TFrameReader::TFrameReader(const std::string& path) : file_(std::make_unique<TVideoFile>(path)) {
    info_ = file_->FileInfo();
    const size_t words = static_cast<size_t>(info_.FrameWidth) * static_cast<size_t>(info_.FrameHeight);
    buffers_[0].assign(words, 0);
    buffers_[1].assign(words, 0);
}

TFrameReader::~TFrameReader() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    // A job in progress ends with its frame: decoding one frame is bounded, so this cannot hang.
    if (worker_.joinable())
        worker_.join();
}

TFrameReader::TResult TFrameReader::Produce() {
    TResult result;
    result.Buffer = shown_;
    try {
        const int free = 1 - shown_;
        switch (file_->NextFrame(buffers_[free].data())) {
        case TVideoFile::TNext::Converted:
            result.Buffer = free;
            break;
        case TVideoFile::TNext::Unconverted:
            // The picture handed out last stands in, as it always has.
            break;
        case TVideoFile::TNext::Ended:
            return result;
        }
        result.Timestamp = file_->Timestamp();
        result.Ended = false;
    } catch (...) {
        file_->End();
    }
    return result;
}

void TFrameReader::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || job_ == TJob::Requested; });
        if (stop_)
            return;
        job_ = TJob::Running;
        lock.unlock();
        TResult result = Produce();
        lock.lock();
        result_ = result;
        job_ = TJob::Done;
        done_.notify_one();
    }
}

void TFrameReader::StartReadAhead() {
    if (!worker_.joinable()) {
        try {
            // A lambda, not a member pointer: std::thread's state over a closure type of this file
            // stays local, where one over a member pointer would be exported from decoder.so.
            worker_ = std::thread([this] { Work(); });
        } catch (const std::system_error&) {
            // No thread to be had: frames are then decoded on the caller's thread.
            return;
        }
    }
    {
        std::lock_guard lock(mutex_);
        job_ = TJob::Requested;
    }
    aheadStarted_ = true;
    wake_.notify_one();
}

void TFrameReader::Reclaim(TResult* result) {
    if (!aheadStarted_)
        return;
    aheadStarted_ = false;
    std::unique_lock lock(mutex_);
    if (job_ == TJob::Requested && !result) {
        job_ = TJob::Idle;
        return;
    }
    done_.wait(lock, [this] { return job_ == TJob::Done; });
    job_ = TJob::Idle;
    if (result)
        *result = result_;
}

TFrameReader::TFrame TFrameReader::Next() {
    TResult result;
    if (aheadStarted_)
        Reclaim(&result);
    else
        result = Produce();
    if (result.Ended)
        return TFrame{};
    shown_ = result.Buffer;
    if (readsInARow_ < kReadAheadFrom)
        ++readsInARow_;
    if (readsInARow_ >= kReadAheadFrom)
        StartReadAhead();
    return TFrame{buffers_[shown_].data(), result.Timestamp};
}

void TFrameReader::Seek(int32_t second) {
    // The frame decoded ahead belongs to the old position.
    Reclaim(nullptr);
    readsInARow_ = 0;
    file_->Seek(second);
}
