#include "api/track_sound.h"

#include <algorithm>
#include <cstring>

#include "kivo/kivo.h"

namespace kivo::api {

int TrackSound::open() {
    const uint32_t format = container_.audio_formats[track_];
    const AudioKind kind = audio_format_kind(format);
    if (kind == AUDIO_KIND_NONE) return KIVO_ENOSOUND;
    channels_ = audio_format_channels(format);
    rate_ = audio_format_rate(format);
    kind_flags_ = kind == AUDIO_KIND_DCT ? AUDIO_DECODER_DCT : 0;
    return restart();
}

int TrackSound::restart() {
    audio_decoder_close(decoder_);
    {
        std::lock_guard<std::mutex> hold(process_lock());
        decoder_ = audio_decoder_open(static_cast<uint16_t>(rate_), channels_, kind_flags_);
    }
    next_frame_ = 0;
    decoded_bytes_ = 0;
    pending_.clear();
    pending_read_ = 0;
    return decoder_ != nullptr ? 0 : KIVO_ENOMEM;
}

void TrackSound::seek(uint32_t frame) {
    seek_pending_ = true;
    seek_frame_ = frame;
}

int TrackSound::settle() {
    if (failure_ != 0) return failure_;
    if (!seek_pending_) return 0;
    // The decoder's tail carries from block to block, so the sound at a frame is only exact after
    // every frame before it went through the decoder.
    if (seek_frame_ < next_frame_) {
        if (int result = restart(); result != 0) return failure_ = result;
    }
    while (next_frame_ < seek_frame_) {
        if (int result = decode_frame(next_frame_); result != 0) return failure_ = result;
        pending_.clear();
    }
    pending_.clear();
    pending_read_ = 0;
    seek_pending_ = false;
    return 0;
}

int TrackSound::decode_frame(uint32_t frame) {
    FrameLocation where{};
    if (!frame_locate(container_.frame_index, container_.header.frame_count, frame + 1, &where) ||
        !source_.read_frame(where, &frame_)) {
        return KIVO_EDATA;
    }
    ++next_frame_;
    const uint32_t track_count = container_.header.track_count;
    std::vector<SoundPacket> packets(track_count);
    frame_walk(frame_.data(), where.size, track_count, packets.data(), nullptr);
    const SoundPacket packet = packets[track_];
    uint32_t expected = sound_packet_decoded_size(packet);
    if (packet.data == nullptr || expected == 0) return 0;

    // The decoder's end lies 4 bytes past the packet, so it may read the frame's next bytes; past
    // the frame's end they read as 0, and four more zero bytes keep every position it can return
    // inside this buffer.
    const size_t packet_offset = static_cast<size_t>(packet.data - frame_.data());
    const size_t frame_left = where.size - packet_offset;
    packet_.assign(size_t{packet.length} + 8, 0);
    std::memcpy(packet_.data(), packet.data, std::min<size_t>(frame_left, size_t{packet.length} + 4));

    const uint8_t* base = packet_.data();
    const uint8_t* end = base + 4 + packet.length;
    const uint8_t* block = base + 4;
    // A block at or past the end uses no words and could only repeat silence up to the declared
    // count, however large: the packet ends there.
    while (static_cast<size_t>(block - base) < frame_left && block < end) {
        const int16_t* samples = nullptr;
        uint32_t count = 0;
        const uint8_t* next = nullptr;
        audio_decoder_decode_block(decoder_, block, end, &samples, &count, &next);
        const uint32_t take = std::min(count, expected);
        const auto* bytes = reinterpret_cast<const uint8_t*>(samples);
        pending_.insert(pending_.end(), bytes, bytes + take);
        decoded_bytes_ += take;
        expected -= take;
        if (expected == 0) break;
        block = next;
    }
    return 0;
}

int TrackSound::read(int16_t* samples, size_t max_frames, size_t* written) {
    *written = 0;
    if (int result = settle(); result != 0) return result;
    const size_t frame_bytes = size_t{2} * channels_;
    auto* out = reinterpret_cast<uint8_t*>(samples);
    while (*written < max_frames) {
        const size_t available = (pending_.size() - pending_read_) / frame_bytes;
        if (available > 0) {
            const size_t take = std::min(available, max_frames - *written);
            std::memcpy(out + *written * frame_bytes, pending_.data() + pending_read_, take * frame_bytes);
            pending_read_ += take * frame_bytes;
            *written += take;
            continue;
        }
        if (next_frame_ >= container_.header.frame_count) break;
        // Keep the part of a sample frame that the last packet left over.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pending_read_));
        pending_read_ = 0;
        if (int result = decode_frame(next_frame_); result != 0) {
            failure_ = result;
            // What was decoded before the damage is still handed out.
            return *written > 0 ? 0 : result;
        }
    }
    return 0;
}

int TrackSound::position(uint64_t* sample_frame) {
    if (int result = settle(); result != 0) return result;
    const uint64_t handed_out = decoded_bytes_ - (pending_.size() - pending_read_);
    *sample_frame = handed_out / (uint64_t{2} * channels_);
    return 0;
}

}  // namespace kivo::api
