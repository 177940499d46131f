#pragma once
// Word wrapping of a label made of several runs of text, each drawn in its own
// colour: the layout is computed here without the toolkit, from the advance of
// each character in the font the label is drawn in, and the drawing code only
// paints the pieces where this puts them.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace snakko::ui {

// Horizontal advance of one character in the label's font. The toolkit draws
// a text as the sum of its characters' advances (no kerning), so a layout
// built from advances matches the painted text exactly.
using CharAdvance = std::function<float(char32_t)>;
// The same for a label whose runs are drawn in different fonts: the advance
// of a character in the font of run `run`.
using RunAdvance = std::function<float(std::uint32_t run, char32_t)>;

// Bytes [begin, end) of run `run`, painted from x on its line.
struct TextPiece {
    std::uint32_t run = 0;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    float x = 0;

    friend bool operator==(const TextPiece&, const TextPiece&) = default;
};

struct WrappedText {
    std::vector<TextPiece> pieces;
    // Index of the first piece of every line; a label has at least one line
    // (an empty one has one line without pieces).
    std::vector<std::uint32_t> line_starts;
    float width = 0;  // of the widest line, spaces included

    std::size_t line_count() const noexcept { return line_starts.size(); }
    std::span<const TextPiece> line(std::size_t index) const noexcept;
};

// Breaks the concatenated runs into lines no wider than `width`: at spaces
// where possible, and a word wider than a whole line between characters (never
// inside one). The spaces at a break are dropped, spaces inside a line are
// kept, and "\n" ends a line. Reuses `out`'s storage.
void wrap_runs(std::span<const std::string_view> runs, float width, const RunAdvance& advance, WrappedText& out);
void wrap_runs(std::span<const std::string_view> runs, float width, const CharAdvance& advance, WrappedText& out);
WrappedText wrap_runs(std::span<const std::string_view> runs, float width, const CharAdvance& advance);

// The width of bytes [begin, end) of `text`, drawn in the font of run `run`.
float text_advance(std::string_view text, std::uint32_t begin, std::uint32_t end, std::uint32_t run,
                   const RunAdvance& advance);
// The place between two characters of bytes [begin, end) of `text`, drawn
// from 0, that is nearest to `x`: a click left of a character's middle goes
// before it.
std::uint32_t nearest_boundary(std::string_view text, std::uint32_t begin, std::uint32_t end, std::uint32_t run,
                               float x, const RunAdvance& advance);

}  // namespace snakko::ui
