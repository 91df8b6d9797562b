#pragma once
// Pieces of the movie core shared between its files, not part of the library's interface.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/movie.h"

namespace kivo {

// The reader's operations, called through its table.
inline uint32_t reader_read_unbuffered(Reader* reader, uint32_t position, void* destination, uint32_t count) {
    return reader->operations.read_unbuffered(reader, position, destination, count);
}
inline uint32_t reader_read_buffered(Reader* reader, uint32_t frame, uint32_t position, void* destination,
                                     uint32_t count) {
    return reader->operations.read_buffered(reader, frame, position, destination, count);
}
inline uint32_t reader_buffer_memory_size(Reader* reader, uint32_t wanted) {
    return reader->operations.buffer_memory_size(reader, wanted);
}
inline void reader_attach_buffer(Reader* reader, void* memory, uint32_t size, uint32_t length,
                                 uint32_t rate) {
    reader->operations.attach_buffer(reader, memory, size, length, rate);
}
inline int32_t reader_service_read(Reader* reader) { return reader->operations.service_read(reader); }
inline void reader_close(Reader* reader) { reader->operations.close(reader); }
inline uint32_t reader_buffered(const Reader* reader) { return reader->buffered.load(); }
inline void reader_set_busy(Reader* reader, uint32_t busy) { reader->movie_busy.store(busy); }

// Fields the player's thread writes and the sound service thread reads (frames_played,
// current_frame): stored and read atomically; the player's own reads need nothing.
inline void publish_word(uint32_t* field, uint32_t value) {
    std::atomic_ref<uint32_t>(*field).store(value, std::memory_order_relaxed);
}
inline uint32_t observe_word(uint32_t* field) {
    return std::atomic_ref<uint32_t>(*field).load(std::memory_order_relaxed);
}

// The movie whose reader node or sound node a service callback was given.
inline Movie* movie_of_reader_node(ServiceNode* node) {
    return reinterpret_cast<Movie*>(reinterpret_cast<char*>(node) - offsetof(Movie, reading) -
                                    offsetof(MovieReading, reader) - offsetof(Reader, service_node));
}
inline Movie* movie_of_sound_node(ServiceNode* node) {
    return reinterpret_cast<Movie*>(reinterpret_cast<char*>(node) - offsetof(Movie, sound) -
                                    offsetof(MovieSound, sound_node));
}

// Decodes one sound packet (the bytes after its length word) into the slot's ring.
void feed_sound_packet(Movie* movie, SoundTrack* slot, const uint8_t* packet, uint32_t length,
                       const uint8_t* frame_end);

// Statistics steps of a frame's finish.
void record_frame_statistics(Movie* movie, uint32_t now);
void record_first_frame(Movie* movie, uint32_t now);

}  // namespace kivo
