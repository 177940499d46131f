/*
 * Lays out runs of text in lines by adding up character advances. Wrapper reads the runs as one
 * stream and holds back the current word and the spaces before it, because only the end of the
 * word tells which line they belong to. The wrap_runs overloads lead to it, while text_advance and
 * nearest_boundary measure text that is already laid out. All of them step through the text with
 * decode, so they agree on where characters begin.
 */
#include "ui/rich_text.hpp"

#include "irc/unicode.hpp"

#include <boost/container/small_vector.hpp>

namespace snakko::ui {
namespace {

struct Char {
    char32_t code;
    std::uint32_t length;  // bytes
};

// Invalid bytes count one at a time as U+FFFD, so a piece never starts or
// ends inside a well-formed character.
Char decode(std::string_view text, std::size_t at) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const std::size_t length = irc::utf8_char_length(text, at);
    // The lead byte gives its low bits and each continuation byte six more: "å" is C3 A5, so 3 <<
    // 6 | 0x25 = 0xE5.
    switch (length) {
    case 1:
        return {s[0], 1};
    case 2:
        return {static_cast<char32_t>((s[0] & 0x1f) << 6 | (s[1] & 0x3f)), 2};
    case 3:
        return {static_cast<char32_t>((s[0] & 0x0f) << 12 | (s[1] & 0x3f) << 6 | (s[2] & 0x3f)), 3};
    case 4:
        return {static_cast<char32_t>((s[0] & 0x07) << 18 | (s[1] & 0x3f) << 12 | (s[2] & 0x3f) << 6 |
                                      (s[3] & 0x3f)),
                4};
    default:
        return {U'\uFFFD', 1};
    }
}

// Where a line may break. A no-break space is deliberately not one.
bool is_break_space(char32_t c) noexcept { return c == U' ' || c == U'\t' || c == U'\u3000'; }

// Bytes [begin, end) of one run with their summed advance, not yet given a place on a line.
struct Span {
    std::uint32_t run;
    std::uint32_t begin;
    std::uint32_t end;
    float width;
};

// One span per run that a word or a gap touches: rarely more than two.
using Spans = boost::container::small_vector<Span, 4>;

// Greedy wrapping: with a limit of 5 and characters 1 wide, "aa bb cc" puts "bb" on the first line
// (2 + 1 + 2 = 5) and "cc" on a second (5 + 1 + 2 = 8). It keeps references to the advance
// function and the output, so both must outlive it.
class Wrapper {
public:
    Wrapper(std::span<const std::string_view> runs, float width, const RunAdvance& advance, WrappedText& out)
        : runs_(runs), limit_(width), advance_(advance), out_(out) {
        out_.pieces.clear();
        // The first line exists from the start, so empty input still gives one line.
        out_.line_starts.assign(1, 0);
        out_.width = 0;
    }

    void run() {
        for (std::uint32_t r = 0; r < runs_.size(); ++r) {
            const std::string_view text = runs_[r];
            for (std::size_t at = 0; at < text.size();) {
                const Char ch = decode(text, at);
                const auto begin = static_cast<std::uint32_t>(at);
                at += ch.length;
                // The word goes before the spaces: placing it uses up those in front of it, and
                // any left over are trailing ones. The line feed itself is neither measured nor
                // put in a piece.
                if (ch.code == U'\n') {
                    place_word();
                    place_trailing_spaces();
                    new_line();
                } else if (is_break_space(ch.code)) {
                    // Ends the word at the first space after it. At further spaces the word is
                    // empty and they simply collect.
                    place_word();
                    add(spaces_, spaces_width_, r, begin, ch, advance_(r, ch.code));
                } else {
                    add(word_, word_width_, r, begin, ch, advance_(r, ch.code));
                }
            }
        }
        place_word();
        place_trailing_spaces();
        finish_line();
    }

private:
    static void add(Spans& spans, float& total, std::uint32_t run, std::uint32_t begin, Char ch,
                    float width) {
        // Extends the last span while the bytes follow on in the same run. A word that crosses
        // into another run gets a second span, since its font may differ.
        if (!spans.empty() && spans.back().run == run && spans.back().end == begin) {
            spans.back().end += ch.length;
            spans.back().width += width;
        } else {
            spans.push_back({run, begin, begin + ch.length, width});
        }
        total += width;
    }

    void place_word() {
        if (word_.empty())
            return;
        if (x_ + spaces_width_ + word_width_ <= limit_) {
            place(spaces_);
            place(word_);
        } else {
            // The word does not fit together with its spaces, so the spaces are dropped, also when
            // they stand at the start of an empty line.
            if (!line_empty_)
                new_line();
                // On an empty line the word either fits alone or is broken.
            if (x_ + word_width_ <= limit_)
                place(word_);
            else
                place_broken(word_);
        }
        clear(spaces_, spaces_width_);
        clear(word_, word_width_);
    }

    // Spaces at the end of a line stay when they fit: invisible, but part of
    // the label's width, as in the toolkit's own labels.
    void place_trailing_spaces() {
        // All the trailing spaces are kept or none, and they never open a new line.
        if (x_ + spaces_width_ <= limit_)
            place(spaces_);
        clear(spaces_, spaces_width_);
    }

    static void clear(Spans& spans, float& total) {
        spans.clear();
        total = 0;
    }

    void place(const Spans& spans) {
        for (const Span& s : spans)
            put(s.run, s.begin, s.end, s.width);
    }

    // Character by character; every line takes at least one character, so a
    // width narrower than any character still ends.
    void place_broken(const Spans& spans) {
        for (const Span& s : spans) {
            const std::string_view text = runs_[s.run];
            for (std::uint32_t at = s.begin; at < s.end;) {
                const Char ch = decode(text, at);
                const float w = advance_(s.run, ch.code);
                // With a limit of 2.5 and characters 1 wide, "abcde" becomes "ab", "cd" and "e".
                // The test for an empty line keeps a too wide character from leaving a blank line
                // before it.
                if (!line_empty_ && x_ + w > limit_)
                    new_line();
                put(s.run, at, at + ch.length, w);
                at += ch.length;
            }
        }
    }

    void put(std::uint32_t run, std::uint32_t begin, std::uint32_t end, float width) {
        auto& pieces = out_.pieces;
        // A broken word goes on in the same run at the very next byte, so without this test its
        // second half would be joined to the piece on the line above.
        const bool on_this_line = pieces.size() > out_.line_starts.back();
        if (on_this_line && pieces.back().run == run && pieces.back().end == begin)
            pieces.back().end = end;
        else
            pieces.push_back({run, begin, end, x_});
        x_ += width;
        line_empty_ = false;
    }

    void finish_line() {
        if (x_ > out_.width)
            out_.width = x_;
    }

    void new_line() {
        finish_line();
        // The next piece to be added starts the new line. If none comes before the next break, two
        // starts are equal and the line is empty.
        out_.line_starts.push_back(static_cast<std::uint32_t>(out_.pieces.size()));
        x_ = 0;
        line_empty_ = true;
    }

    std::span<const std::string_view> runs_;
    float limit_;
    const RunAdvance& advance_;
    WrappedText& out_;

    // The width used on the current line, which is also where the next piece starts.
    float x_ = 0;
    bool line_empty_ = true;
    // The word being read, and the spaces before it; placed together once the
    // word ends, so a break drops exactly those spaces.
    Spans word_;
    float word_width_ = 0;
    Spans spaces_;
    float spaces_width_ = 0;
};

}  // namespace

std::span<const TextPiece> WrappedText::line(std::size_t index) const noexcept {
    const std::size_t begin = line_starts[index];
    const std::size_t end = index + 1 < line_starts.size() ? line_starts[index + 1] : pieces.size();
    return std::span<const TextPiece>(pieces).subspan(begin, end - begin);
}

void wrap_runs(std::span<const std::string_view> runs, float width, const RunAdvance& advance, WrappedText& out) {
    Wrapper(runs, width, advance, out).run();
}

void wrap_runs(std::span<const std::string_view> runs, float width, const CharAdvance& advance, WrappedText& out) {
    const RunAdvance same = [&advance](std::uint32_t, char32_t c) { return advance(c); };
    Wrapper(runs, width, same, out).run();
}

float text_advance(std::string_view text, std::uint32_t begin, std::uint32_t end, std::uint32_t run,
                   const RunAdvance& advance) {
    float x = 0;
    // Stops at the end of the text as well, so `end` may lie beyond it.
    for (std::uint32_t at = begin; at < end && at < text.size();) {
        const Char ch = decode(text, at);
        x += advance(run, ch.code);
        at += ch.length;
    }
    return x;
}

std::uint32_t nearest_boundary(std::string_view text, std::uint32_t begin, std::uint32_t end, std::uint32_t run,
                               float x, const RunAdvance& advance) {
    float left = 0;
    for (std::uint32_t at = begin; at < end && at < text.size();) {
        const Char ch = decode(text, at);
        const float w = advance(run, ch.code);
        // With two characters 10 wide, x = 4 gives the start, 6 the place between them and 16 the
        // end. An x left of the text gives `begin`.
        if (x < left + w / 2)
            return at;
        left += w;
        at += ch.length;
    }
    return end;
}

WrappedText wrap_runs(std::span<const std::string_view> runs, float width, const CharAdvance& advance) {
    WrappedText out;
    wrap_runs(runs, width, advance, out);
    return out;
}

}  // namespace snakko::ui
