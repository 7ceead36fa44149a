// Writes the alarm sounds as 16-bit mono PCM WAV files into one folder:
// "Alarm-<name>.wav" for every sound that has a file, and "Timer-done.wav",
// the short chime of a cooking timer that ends. Everything is made from
// sine partials and envelopes with fixed numbers, so every build writes the
// same bytes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Samples per second; start times and lengths in seconds are multiplied by it to get sample
// indexes.
constexpr int rate = 44100;
constexpr double pi = 3.14159265358979323846;

// One sine within a tone: ratio multiplies the tone's base frequency, so 2 is the octave above it,
// and amp is relative to the other partials.
struct Partial {
    double ratio;
    double amp;
    double decay; // per second; larger dies sooner
};

// A struck tone: partials decaying on their own, a short attack so it does not click.
void strike(std::vector<double> &out, double start, double freq, double amp, const std::vector<Partial> &partials,
            double attack = 0.004, double length = 4.0)
{
    const auto first = static_cast<std::size_t>(start * rate);
    const auto count = static_cast<std::size_t>(length * rate);
    // Whatever runs past the buffer is dropped. The last strike of "chime" starts at 0.7 s with a
    // length of 4 s, but the buffer ends at 3.0 s, so 2.3 s are written.
    for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
        const double t = double(i) / rate;
        const double rise = t < attack ? t / attack : 1.0;
        double v = 0;
        for (const Partial &p : partials)
            v += p.amp * std::exp(-p.decay * t) * std::sin(2 * pi * freq * p.ratio * t);
        // Added, not assigned, so overlapping tones mix. The sum may exceed 1 here; main() scales
        // the finished buffer.
        out[first + i] += amp * rise * v;
    }
}

// A held tone with a linear attack and release and an optional vibrato.
void hold(std::vector<double> &out, double start, double length, double freq, double amp,
          const std::vector<Partial> &partials, double attack, double release, double vibratoHz = 0,
          double vibratoDepth = 0)
{
    const auto first = static_cast<std::size_t>(start * rate);
    const auto count = static_cast<std::size_t>(length * rate);
    double phase = 0;
    for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
        const double t = double(i) / rate;
        double env = 1.0;
        if (t < attack) env = t / attack;
        // The smaller of the two ramps wins, so a tone too short for a full attack and release
        // still has no jump in its envelope.
        if (length - t < release) env = std::min(env, (length - t) / release);
        const double f = freq * (1 + vibratoDepth * std::sin(2 * pi * vibratoHz * t));
        // The phase is summed sample by sample because the frequency changes under vibrato;
        // multiplying the current frequency by t would bend the pitch more and more as t grows.
        phase += 2 * pi * f / rate;
        double v = 0;
        for (const Partial &p : partials) v += p.amp * std::exp(-p.decay * t) * std::sin(p.ratio * phase);
        out[first + i] += amp * env * v;
    }
}

// A tone whose pitch moves from one frequency to another, exponentially.
void sweep(std::vector<double> &out, double start, double length, double from, double to, double amp,
           const std::vector<Partial> &partials, double edge = 0.02)
{
    const auto first = static_cast<std::size_t>(start * rate);
    const auto count = static_cast<std::size_t>(length * rate);
    double phase = 0;
    for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
        const double t = double(i) / rate;
        // Equal times cover equal musical intervals: from 380 to 900 Hz, the halfway point is
        // about 585 Hz, the geometric mean, not 640. Both frequencies must be above zero.
        const double f = from * std::pow(to / from, t / length);
        phase += 2 * pi * f / rate;
        double env = 1.0;
        if (t < edge) env = t / edge;
        if (length - t < edge) env = std::min(env, (length - t) / edge);
        double v = 0;
        for (const Partial &p : partials) v += p.amp * std::sin(p.ratio * phase);
        out[first + i] += amp * env * v;
    }
}

// Twelve semitones double the frequency: 12 gives 880 Hz, -12 gives 220 Hz.
double note(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

// A small fixed pseudo-random sequence, so the sparkles are the same in every build.
struct Sequence {
    std::uint32_t state;
    double next()
    {
        // Unsigned arithmetic wraps at 32 bits, which is part of the sequence.
        state = state * 1664525u + 1013904223u;
        // Drops the low eight bits, the least random ones, and divides the other 24 by 2^24. The
        // result is at least 0 and below 1, so int(next() * 8) stays within 0 to 7.
        return double(state >> 8) / double(1u << 24);
    }
};

// The ratios are not whole numbers, which gives the metallic sound, and higher partials fade
// faster: after one second the first is at about 20 % of its start, the second at about 5 %.
const std::vector<Partial> bell = {{1, 1.0, 1.6}, {2.76, 0.45, 3.0}, {5.4, 0.25, 5.5}, {8.93, 0.1, 8}};
const std::vector<Partial> softBell = {{1, 1.0, 0.9}, {2.0, 0.25, 2.0}, {3.01, 0.1, 3.0}};
const std::vector<Partial> pluck = {{1, 1.0, 2.2}, {2, 0.5, 3.5}, {3, 0.25, 5}, {4, 0.12, 7}};
const std::vector<Partial> tine = {{1, 1.0, 2.0}, {4.2, 0.3, 9}, {9.1, 0.1, 16}};
const std::vector<Partial> sine = {{1, 1.0, 0}};
// Odd harmonics at roughly 1/n, the start of a square wave's series. A decay of 0 leaves the level
// to the envelope.
const std::vector<Partial> square = {{1, 1.0, 0}, {3, 0.33, 0}, {5, 0.2, 0}, {7, 0.14, 0}};
const std::vector<Partial> brass = {{1, 1.0, 0}, {2, 0.7, 0}, {3, 0.5, 0}, {4, 0.3, 0}, {5, 0.15, 0}};
const std::vector<Partial> saw = {{1, 1.0, 0}, {2, 0.5, 0}, {3, 0.33, 0}, {4, 0.25, 0}, {5, 0.2, 0}};
const std::vector<Partial> pad = {{1, 1.0, 0}, {2, 0.2, 0}, {3, 0.05, 0}};

// make receives a silent buffer of the given seconds and adds its tones to it; loudness matters
// only relative to the sound's other tones, since main() normalizes the result.
struct Sound {
    const char *name;
    double seconds;
    std::function<void(std::vector<double> &)> make;
    bool alarm = true; // named "Alarm-<name>.wav"; otherwise "<name>.wav"
};

const std::vector<Sound> sounds = {
    {"chime", 3.0,
     [](std::vector<double> &o) {
         strike(o, 0.0, note(19), 0.8, bell); // E6
         strike(o, 0.35, note(15), 0.8, bell); // C6
         strike(o, 0.7, note(10), 0.9, bell);  // G5
     }},
    {"beeps", 2.6,
     [](std::vector<double> &o) {
         for (int group = 0; group < 3; ++group)
             for (int b = 0; b < 4; ++b)
                 hold(o, group * 0.85 + b * 0.13, 0.08, 1000, 0.5, square, 0.004, 0.004);
     }},
    {"starship", 3.0,
     [](std::vector<double> &o) {
         for (int i = 0; i < 3; ++i) sweep(o, i * 1.0, 0.85, 380, 900, 0.45, saw, 0.03);
     }},
    {"transmission", 3.0,
     [](std::vector<double> &o) {
         // Dots and dashes on two alternating carriers.
         const double pattern[] = {0.07, 0.07, 0.21, 0.07, 0.21, 0.21, 0.07, 0.07, 0.21, 0.07, 0.07, 0.21};
         double t = 0.05;
         int k = 0;
         for (int round = 0; round < 2; ++round) {
             for (double len : pattern) {
                 // The counter k runs on between rounds, but a round has twelve tones, so each
                 // begins on 1210 Hz again.
                 hold(o, t, len, k % 2 ? 1480 : 1210, 0.45, sine, 0.005, 0.005);
                 t += len + 0.06;
                 ++k;
             }
             t += 0.25;
         }
     }},
    {"hyperdrive", 3.2,
     [](std::vector<double> &o) {
         sweep(o, 0.0, 2.4, 90, 1600, 0.4, saw, 0.2);
         // Both ends are 1.5 times those of the first sweep, a fifth above; the start 0.1 s later
         // makes the interval drift slightly. The bell then strikes just as the first sweep ends.
         sweep(o, 0.1, 2.4, 135, 2400, 0.2, sine, 0.2);
         strike(o, 2.4, note(12), 0.6, bell, 0.004, 0.8);
     }},
    {"harp", 3.4,
     [](std::vector<double> &o) {
         const int steps[] = {-9, -5, -2, 3, 7, 10, 15, 19};
         for (int i = 0; i < 8; ++i) strike(o, i * 0.14, note(steps[i]), 0.45, pluck, 0.002);
     }},
    {"fairy", 3.0,
     [](std::vector<double> &o) {
         Sequence random{7};
         const int scale[] = {15, 17, 19, 22, 24, 27, 29, 31};
         for (int i = 0; i < 22; ++i) {
             // The random shift stays below 0.05 s, less than the 0.11 s step, so the strikes keep
             // their order.
             const double at = i * 0.11 + random.next() * 0.05;
             strike(o, at, note(scale[int(random.next() * 8) % 8]), 0.22 + random.next() * 0.1, tine, 0.002, 1.2);
         }
     }},
    {"horn", 3.6,
     [](std::vector<double> &o) {
         const int steps[] = {-2, 3, 7, 10};
         const double lengths[] = {0.35, 0.35, 0.35, 1.6};
         double t = 0;
         for (int i = 0; i < 4; ++i) {
             // Only the long last note gets vibrato, 0.6 % either way five times a second.
             hold(o, t, lengths[i], note(steps[i]), 0.3, brass, 0.05, 0.12, 5, i == 3 ? 0.006 : 0);
             t += lengths[i] + 0.05;
         }
     }},
    {"morning", 4.0,
     [](std::vector<double> &o) {
         const int steps[] = {3, 7, 10, 15};
         // Each note starts 0.45 s later and is shorter by as much, so all four end together at
         // 4.0 s.
         for (int i = 0; i < 4; ++i) hold(o, i * 0.45, 4.0 - i * 0.45, note(steps[i]), 0.18, pad, 0.4, 1.2);
     }},
    {"softbell", 4.0,
     [](std::vector<double> &o) {
         strike(o, 0.0, note(8), 0.6, softBell, 0.01);
         strike(o, 1.6, note(3), 0.6, softBell, 0.01);
     }},
    {"orbit", 4.0,
     [](std::vector<double> &o) {
         // A slow vibrato of 2 % moves the 440 Hz tone between about 431 and 449 Hz; the second
         // tone has another rate, so the two drift against each other.
         hold(o, 0.0, 4.0, note(0), 0.35, pad, 0.6, 1.2, 0.7, 0.02);
         hold(o, 0.8, 3.2, note(7), 0.25, pad, 0.6, 1.2, 0.5, 0.015);
     }},
    {"nebula", 4.0,
     [](std::vector<double> &o) {
         const int chord[] = {-12, -5, 0, 4};
         for (int n : chord) {
             hold(o, 0.0, 4.0, note(n), 0.14, pad, 1.2, 1.5);
             // A copy 0.4 % sharp beats slowly against the first: 440 and 441.76 Hz swell about
             // 1.8 times a second.
             hold(o, 0.0, 4.0, note(n) * 1.004, 0.1, pad, 1.2, 1.5);
         }
     }},
    {"musicbox", 4.0,
     [](std::vector<double> &o) {
         const int melody[] = {15, 22, 19, 22, 24, 22, 19, 15, 17, 19};
         for (int i = 0; i < 10; ++i) strike(o, i * 0.3, note(melody[i]), 0.4, tine, 0.002, 1.5);
     }},
    {"windchimes", 4.0,
     [](std::vector<double> &o) {
         Sequence random{23};
         const int scale[] = {10, 12, 15, 17, 19, 22};
         for (int i = 0; i < 12; ++i) {
             const double at = i * 0.27 + random.next() * 0.15;
             strike(o, at, note(scale[int(random.next() * 6) % 6]), 0.25, bell, 0.003, 2.5);
         }
     }},
    // Two glassy strikes a fifth apart, over in a second and a half.
    {"Timer-done", 1.6,
     [](std::vector<double> &o) {
         const std::vector<Partial> glass = {{1, 1.0, 3.2}, {2.32, 0.35, 6}, {4.25, 0.15, 11}};
         strike(o, 0.0, note(26), 0.7, glass, 0.002, 1.6); // B6
         // The length is what remains of the 1.6 s buffer after the start at 0.16 s.
         strike(o, 0.16, note(33), 0.55, glass, 0.002, 1.44); // F#7
     },
     false},
};

// WAV numbers are little-endian; writing byte by byte gives that order on any host.
void put16(std::ofstream &out, std::uint16_t v)
{
    const char bytes[2] = {char(v & 0xff), char(v >> 8)};
    out.write(bytes, 2);
}
void put32(std::ofstream &out, std::uint32_t v)
{
    const char bytes[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
    out.write(bytes, 4);
}

bool writeWav(const std::string &path, const std::vector<double> &samples)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    const auto dataBytes = std::uint32_t(samples.size() * 2);
    out.write("RIFF", 4);
    // Counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk, 8 for the data
    // chunk's header, then the samples.
    put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, rate);
    // Bytes per second, then bytes per sample frame, then bits per sample; these three must change
    // together with the sample format or channel count.
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, 16);
    out.write("data", 4);
    put32(out, dataBytes);
    // Samples must lie within -1 to 1 to fit 16 bits; main() keeps them within 0.8, about 26214.
    // The unsigned cast keeps the two's complement bits, so -1 is written as ff ff.
    for (double s : samples) put16(out, std::uint16_t(std::int16_t(std::lround(s * 32767))));
    return bool(out);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    for (const Sound &sound : sounds) {
        std::vector<double> samples(std::size_t(sound.seconds * rate), 0.0);
        sound.make(samples);
        // Peak at 80 % of full scale, and the last 30 ms fade out so nothing clicks.
        double peak = 0;
        for (double s : samples) peak = std::max(peak, std::abs(s));
        // A peak of 1.6 gives a gain of 0.5. A silent buffer gets 0, which avoids dividing by
        // zero.
        const double gain = peak > 0 ? 0.8 / peak : 0;
        const std::size_t fade = rate * 30 / 1000;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] *= gain;
            const std::size_t left = samples.size() - i;
            // The fade spans 1323 samples; the factor falls evenly to 1/1323 at the last one.
            if (left < fade) samples[i] *= double(left) / double(fade);
        }
        const std::string path = std::string(argv[1]) + (sound.alarm ? "/Alarm-" : "/") + sound.name + ".wav";
        // The folder must already exist, as opening a file does not create it. The first failure
        // ends the run with 1, and files written before it remain.
        if (!writeWav(path, samples)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
