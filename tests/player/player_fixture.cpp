/*
 * Encodes small synthetic movies in memory and runs the player on them as a child process, so
 * tests can check what it printed and traced. A movie passes from make_movie through write_movie
 * to a file in the test's directory. run_player then starts the program in that directory and
 * gathers its exit code, output, wall time and trace lines in a PlayerRun. The summary and trace
 * helpers only read that result. On the movie side an empty byte vector is the sign of failure,
 * and write_movie turns it into false.
 */
#include "player_fixture.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "encoder/movie_encoder.h"
#include "encoder/synthetic_content.h"
#include "support/movie_builder.h"

namespace kivo::player_test {

std::vector<uint8_t> make_movie(const TestMovie& m) {
    encoder::EncodeSettings settings;
    settings.rate_numerator = m.rate_numerator;
    settings.rate_denominator = m.rate_denominator;
    settings.keyint = m.keyint;
    std::vector<encoder::AudioTrackInput> tracks;
    if (m.sound) {
        encoder::AudioTrackInput track;
        track.settings.sample_rate = 22050;
        track.settings.channels = 2;
        // The sound lasts as long as the picture: 50 frames at 25/1 give 2.0 s, which the sweep
        // fills with 44100 sample pairs.
        const double seconds = double(m.frames) * m.rate_denominator / m.rate_numerator;
        if (m.sweep) {
            const size_t count = static_cast<size_t>(seconds * 22050);
            double phase = 0;
            for (size_t i = 0; i < count; ++i) {
                // The tone starts at 200 Hz and climbs 100 Hz each second, reaching 400 Hz after 2
                // s. Adding up the phase step by step keeps the wave continuous while its
                // frequency changes.
                phase += 2 * 3.14159265358979 * (200 + 100 * double(i) / 22050) / 22050;
                const auto v = static_cast<int16_t>(12000 * std::sin(phase));
                // Samples are interleaved, so the same value goes in twice, once for left and once
                // for right.
                track.samples.push_back(v);
                track.samples.push_back(v);
            }
        } else {
            track.samples = encoder::synthetic_melody(22050, 2, seconds);
        }
        tracks.push_back(std::move(track));
    }
    encoder::MovieEncoder encoder(m.width, m.height, settings, std::move(tracks));
    std::string error;
    std::vector<uint8_t> bytes;
    if (!encoder.start(&error)) return bytes;
    for (int f = 0; f < m.frames; ++f) {
        if (!encoder.add_picture(
                encoder::synthetic_picture(encoder::SyntheticClip::MOVING_SHAPES, m.width, m.height, f),
                &error))
            return bytes;
    }
    // Whatever finish put into bytes is dropped on failure, so callers can rely on empty meaning
    // no movie.
    if (!encoder.finish(bytes, &error)) bytes.clear();
    return bytes;
}

bool write_movie(const std::string& path, const TestMovie& movie) {
    std::vector<uint8_t> bytes = make_movie(movie);
    return !bytes.empty() && test_support::write_file(path, bytes);
}

PlayerRun run_player(const std::string& dir, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& extra, const std::string& program) {
    const std::string trace_path = dir + "/trace";
    // A guard against a hang only: a loaded machine running the sanitizer builds is slow.
    std::vector<std::string> words = {"-C", dir, "timeout", "300",
                                      program.empty() ? test_support::built_program("ZivaRaro") : program};
    // The full command is env -C dir timeout 300 program arguments. env enters dir first, which
    // lets tests name movies without a path, and timeout passes on the program's own exit code
    // unless the limit is hit, when it gives 124.
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                            "KIVO_MESSAGES=stderr", "XDG_CONFIG_HOME=" + dir,
                                            "KIVO_PLAYER_TRACE=" + trace_path};
    environment.insert(environment.end(), extra.begin(), extra.end());
    // Tests run the player several times in one directory; a trace left by the run before must not
    // be taken for this one's.
    std::remove(trace_path.c_str());
    const auto start = std::chrono::steady_clock::now();
    test_support::CommandResult r = test_support::run_command("env", words, environment);
    PlayerRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exit_code = r.exit_code;
    run.out = r.out;
    run.err = r.err;
    std::istringstream lines(test_support::read_whole_file(trace_path));
    for (std::string line; std::getline(lines, line);) run.trace.push_back(line);
    return run;
}

long summary_value(const std::string& text, const std::string& label) {
    // The colon is part of the search, so "Total frames" does not match the line "Total frames
    // played: 18".
    size_t at = text.find(label + ": ");
    if (at == std::string::npos) return -1;
    return std::strtol(text.c_str() + at + label.size() + 2, nullptr, 10);
}

std::string summary_text(const std::string& text, const std::string& label) {
    size_t at = text.find(label + ": ");
    if (at == std::string::npos) return "";
    at += label.size() + 2;
    // On a last line without a newline, find gives npos and the count is still large enough to
    // take the rest of the text.
    return text.substr(at, text.find('\n', at) - at);
}

std::vector<std::string> trace_lines(const PlayerRun& run, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : run.trace)
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

int trace_index(const PlayerRun& run, const std::string& prefix) {
    for (size_t i = 0; i < run.trace.size(); ++i)
        if (run.trace[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    // A missing line sorts before every real index, so a test comparing the order of two lines
    // should first check that the earlier one is there.
    return -1;
}

}  // namespace kivo::player_test
