// The message view: the welcome block, message rows in the Social view and
// one-line labels everywhere else, in a scroll area that follows new lines;
// addresses as links, mentions marked, the new-lines mark, and text selected
// with the pointer and copied.

#include "window/conversation_view.hpp"

#include "art/theme.hpp"
#include "irc/house.hpp"
#include "ui/links.hpp"
#include "ui/nick_style.hpp"
#include "ui/selection.hpp"
#include "window/widgets.hpp"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <optional>

namespace snakko::window {
namespace {

using art::Family;

constexpr const char* LINE_MENU_ID = "##line_menu";
constexpr float MENTION_BAR_WIDTH = 3;
// The bar stands in the panel's margin, this far left of the lines.
constexpr float MENTION_BAR_GAP = 9;

// The sender's colour differs from line to line, so it is passed in; the Sender tone leaves the
// switch to reach it.
ImU32 tone_colour(ui::Tone tone, art::Rgb sender) {
    switch (tone) {
    case ui::Tone::Text:
        return u32(art::COLOR_TEXT);
    case ui::Tone::Muted:
        return u32(art::COLOR_MUTED);
    case ui::Tone::Error:
        return u32(art::COLOR_ERROR);
    case ui::Tone::Link:
        return u32(art::COLOR_ACCENT);
    case ui::Tone::Sender:
        break;
    }
    return u32(sender);
}

// Width in pixels at the font's own size, without wrapping.
float text_width(const ImFont* font, std::string_view text) {
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

// Follows what the toolkit does when it draws, so that wrapping and hit tests agree with the
// painted glyphs. Where the toolkit keeps 16-bit characters, a plain cast would turn U+1F600 into
// U+F600, an unrelated glyph; the range check comes first for that reason.
float glyph_advance(const ImFont* font, char32_t c) {
    if (c == U'\r')
        return 0;  // the toolkit skips it
    // Characters beyond the toolkit's range are drawn as the replacement character.
    const auto code = c > IM_UNICODE_CODEPOINT_MAX ? IM_UNICODE_CODEPOINT_INVALID : static_cast<ImWchar>(c);
    return font->GetCharAdvance(code);
}

// Where the pointer is among the lines drawn in this frame.
struct Pointer {
    ImVec2 at;
    bool over_view = false;
    // Set by height alone: a pointer left or right of the text still gets a point on that line.
    std::optional<ui::TextPoint> point;  // on a line's band
    // Stays empty above and below the drawn lines, so no line menu opens there.
    std::optional<std::uint64_t> line;   // the line of that band
    std::string link;                    // the address as written under it
    // Lines drawn (not stepped over), for a pointer above or below them all.
    std::optional<ui::TextPoint> first_start;
    // Overwritten by each line drawn, so after the loop it holds the end of the last one.
    std::optional<ui::TextPoint> last_end;
    float first_top = 0;
};

// One object serves one frame. lines() walks the conversation, and draw_line() lays out a line,
// records in pointer_ what lies under the pointer and paints; pointer() then turns that record
// into requests. Members of this class start afresh with the next frame, so what must last longer,
// such as measured heights and the line of an open menu, is kept in view_.
class MessageView : ConversationPanel {
public:
    MessageView(ui::ChatWindow& w, Context& cx)
        : ConversationPanel(w, cx), selection_(ui::shown_selection(w)), placed_(view_.placed) {}

    void draw() {
        const ConversationIds ids(w_);
        // Taken before BeginChild, while the enclosing panel is still the current window.
        const ImGuiWindow* panel = ImGui::GetCurrentWindow();
        if (ImGui::BeginChild("##messages", ImVec2(0, 0), false)) {
            // The pointer is on the view itself or on the panel's margin (a
            // drag may start left of the text), not on a menu or dialog over it.
            const ImGuiWindow* hovered = GImGui->HoveredWindow;
            pointer_.over_view = hovered == panel || hovered == ImGui::GetCurrentWindow();
            pointer_.at = ImGui::GetIO().MousePos;
            const ImGuiWindow* window = ImGui::GetCurrentWindow();
            // The mention bar stands in the panel's margin, within the view's height.
            bar_clip_ = ImRect(ImVec2(window->Pos.x - cx_.px(MENTION_BAR_GAP + MENTION_BAR_WIDTH), window->Pos.y),
                               window->Pos + window->Size);
            if (ui::shows_welcome(w_.irc_view, c_))
                welcome();
            // Fills pointer_, which pointer() reads, so the two calls cannot change places.
            lines();
            // Must come before the check that follows new lines, because a drag above the view
            // sets dragged_up_ in here.
            pointer();
            // Follows new lines while scrolled to the end; once the user
            // scrolls up it stays where it is.
            if (!dragged_up_ && ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f)
                ImGui::SetScrollHereY(1.0f);
        }
        // The toolkit wants EndChild whatever BeginChild returned, so it stands outside the
        // condition.
        ImGui::EndChild();
    }

private:
    ImFont* font(Family family, float points) const { return cx_.font(family, points); }

    // Drawn inside the scroll area, so the block scrolls away with the lines.
    void welcome() {
        gap(cx_, 8);
        text(font(Family::Bold, 24), ui::WELCOME_TITLE, u32(art::COLOR_TEXT));
        gap(cx_, 3);
        text(font(Family::Proportional, 15), ui::welcome_note(c_.target), u32(art::COLOR_MUTED));
        gap(cx_, 8);
        if (action_button(cx_, ui::NEW_CHANNEL_LABEL, true))
            cx_.request(ui::OpenDialog{ui::DialogKind::JoinChannel});
        ImGui::SameLine();
        if (action_button(cx_, ui::CHANGE_NICK_LABEL, false))
            cx_.request(ui::OpenDialog{ui::DialogKind::ChangeNick});
        gap(cx_, 13);
        horizontal_separator(cx_);
        gap(cx_, 8);
    }

    // Wraps into view_.layout, which lay_out_label() uses as well; the result holds until the next
    // text is wrapped.
    void text(ImFont* f, std::string_view text, ImU32 colour) {
        const ColouredRun run{text, colour};
        rich_text(f, {&run, 1}, view_.layout);
    }

    // Lays out the lines from the oldest index on. A line of known height outside the view is
    // replaced by an empty item of that height, which keeps the scroll range right at little cost.
    void lines() {
        // draw_line() asks this list for the names to display, so it is brought up to date first.
        view_.members.update(conversation_);
        const ImGuiStyle& style = ImGui::GetStyle();
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, cx_.px(w_.irc_view ? 3 : 9)));
        label_font_ = font(w_.irc_view ? Family::Monospace : Family::Proportional, 14);
        const auto& lines = conversation_.lines;
        ui::LineHeights& heights = view_.heights;
        // The height of a line depends on its wrapping and look, so the width, the view, the scale
        // and the own nick are handed over before a height is asked for.
        heights.prepare(lines, ImGui::GetContentRegionAvail().x, w_.irc_view, cx_.scale(), c_.nick);
        // Read after the push above, so this is the gap between lines, 3 or 9 points; the style's
        // usual gap would make the stored heights wrong.
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        const std::uint64_t first = chat::first_line_number(conversation_);
        const std::optional<std::size_t> mark = ui::new_lines_index(conversation_);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The pointer on the mark is on the line under it.
            band_top_ = ImGui::GetCursorScreenPos().y;
            // Without a mark the optional is empty and equals no index.
            if (mark == i)
                new_lines_mark();
            const chat::ChatLine& line = lines[i];
            const bool continuation = !w_.irc_view && i > 0 && ui::continues_run(lines[i - 1], line);
            // A line out of view that was measured before is only stepped
            // over; the cursor moves exactly as if it had been drawn.
            const std::optional<float> known = heights.height(i, line, continuation);
            // A line without a known height goes on to draw_line() even when out of view, since it
            // must be laid out once to be measured.
            if (known && !ImGui::IsRectVisible(ImVec2(1, *known))) {
                // The item adds the line gap by itself, which is why the stored height leaves it
                // out. With a height of 40 and a gap of 9 the cursor moves 49 pixels, and
                // measuring a drawn line takes 49 - 9 = 40.
                ImGui::Dummy(ImVec2(0, *known));
                continue;
            }
            const float top = ImGui::GetCursorPosY();
            draw_line(first + i, line, continuation, spacing);
            if (!known)
                heights.store(i, line, continuation, ImGui::GetCursorPosY() - top - spacing);
        }
        ImGui::PopStyleVar();
    }

    // A thin line in COLOR_ERROR with its label at the right end.
    void new_lines_mark() {
        ImFont* f = font(Family::Bold, 12);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        // Takes its room before the visibility test, so the lines below stand in the same place
        // whether or not the mark is painted.
        ImGui::Dummy(ImVec2(width, f->FontSize));
        cx_.note_item(ui::NEW_LINES_LABEL);
        if (!ImGui::IsItemVisible())
            return;
        ImDrawList* list = ImGui::GetWindowDrawList();
        const float label = text_width(f, ui::NEW_LINES_LABEL);
        const float y = IM_FLOOR(at.y + f->FontSize / 2);
        const float thickness = std::max(1.0f, IM_FLOOR(cx_.px(1)));
        // With 300 pixels available, a label 60 wide and a gap of 8, the line runs from 0 to 232
        // and the label starts at 240.
        list->AddRectFilled(ImVec2(at.x, y), ImVec2(at.x + width - label - cx_.px(8), y + thickness),
                            u32(art::COLOR_ERROR));
        paint_text(list, f, ImVec2(at.x + width - label, at.y), u32(art::COLOR_ERROR), ui::NEW_LINES_LABEL);
    }

    art::Rgb sender_colour(std::string_view sender) const { return ui::nick_color(sender, c_.nick, q_is_service_); }

    // Hidden runs get a font too: fonts_ has one entry for each run and is indexed by run number,
    // so leaving one out would shift the rest.
    ImFont* run_font(const ui::ShownRun& run) const {
        switch (run.part) {
        case ui::Part::Name:
            return font(Family::Bold, 16);
        case ui::Part::Time:
            return font(Family::Proportional, 12);
        case ui::Part::Body:
            return run.bold ? font(Family::Bold, 16) : font(Family::Proportional, 16);
        case ui::Part::Label:
        case ui::Part::Hidden:
            break;
        }
        return run.bold ? font(Family::Bold, 14) : label_font_;
    }

    // Lays one line out as placed pieces, finds the pointer on it, then
    // paints the selection, the text, the hovered link's underline and the
    // mention bar.
    void draw_line(std::uint64_t number, const chat::ChatLine& line, bool continuation, float spacing) {
        // A buffer shared by the lines and refilled for each, so views into its text do not
        // outlast this line.
        ui::ShownLine& shown = view_.shown;
        ui::LineLook look;
        look.irc_view = w_.irc_view;
        look.continuation = continuation;
        look.name = view_.members.display_name(conversation_, line.sender);
        look.own_nick = c_.nick;
        ui::shown_line(line, look, shown);
        fonts_.clear();
        for (const ui::ShownRun& run : shown.runs)
            fonts_.push_back(run_font(run));
        placed_.clear();

        const ImVec2 top = ImGui::GetCursorScreenPos();
        // Cleared for each line; otherwise the badge of an earlier row would be painted again with
        // this one.
        badge_ = std::nullopt;
        if (ui::is_message_row(line, w_.irc_view))
            lay_out_row(line, shown, continuation);
        else
            lay_out_label(shown, 0);
        // The cursor already stands past the gap that follows the line; the gap is taken off to
        // get the true lower edge.
        const float bottom = ImGui::GetCursorScreenPos().y - spacing;
        if (cx_.items) {
            cx_.note_rect("row:" + line.text, top, ImVec2(top.x + ImGui::GetContentRegionAvail().x, bottom));
            for (const chat::TextRange& link : shown.links)
                note_link(shown, link);
        }

        std::optional<std::uint32_t> hovered_link;
        const auto advance = [this](std::uint32_t run, char32_t c) { return glyph_advance(fonts_[run], c); };
        // The band reaches from above a new-lines mark to the end of the gap below, with the lower
        // limit excluded. Neighbouring bands thus touch without overlapping: a band from 100 to
        // 149 leaves 149 to the next line.
        if (pointer_.at.y >= band_top_ && pointer_.at.y < bottom + spacing) {
            const ui::TextHit hit = ui::hit_test(placed_, shown.text, pointer_.at.x, pointer_.at.y, advance);
            pointer_.point = ui::TextPoint{number, hit.offset};
            pointer_.line = number;
            // A negative link index marks a run outside an address.
            if (hit.run && shown.runs[*hit.run].link >= 0) {
                hovered_link = static_cast<std::uint32_t>(shown.runs[*hit.run].link);
                const chat::TextRange& r = shown.links[*hovered_link];
                // Copied, because the shared text is refilled by the next line while pointer()
                // needs the address after the loop.
                pointer_.link = shown.text.substr(r.begin, r.end - r.begin);
            } else if (hit.run && pointer_.over_view) {
                ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
            }
        }
        if (!pointer_.first_start) {
            pointer_.first_start = ui::TextPoint{number, 0};
            pointer_.first_top = band_top_;
        }
        // Points past the last character, so a drag below the lines takes in the whole last line.
        pointer_.last_end = ui::TextPoint{number, static_cast<std::uint32_t>(shown.text.size())};

        // Lines laid out just to be measured stop here, after the pointer work. The rectangle is
        // kept at least one pixel high, since an empty one could not be tested for overlap.
        if (!ImGui::IsRectVisible(top, ImVec2(top.x + 1, std::max(bottom, top.y + 1))))
            return;
        // With a menu or dialog on top, no link counts as hovered, which keeps the underline, the
        // hand cursor and the tooltip away.
        paint(shown, number, line, advance, pointer_.over_view ? hovered_link : std::nullopt);
        if (shown.mention) {
            ImDrawList* list = ImGui::GetWindowDrawList();
            // The bar lies left of the child window, so its clip rectangle replaces the current
            // one instead of being intersected with it. At a scale of 1 and a window at x 112, the
            // bar covers 100 to 103.
            list->PushClipRect(bar_clip_.Min, bar_clip_.Max, false);
            const float right = IM_FLOOR(ImGui::GetWindowPos().x - cx_.px(MENTION_BAR_GAP));
            list->AddRectFilled(ImVec2(right - cx_.px(MENTION_BAR_WIDTH), top.y), ImVec2(right, bottom),
                                u32(art::COLOR_ACCENT));
            list->PopClipRect();
        }
    }

    // An address may wrap into several pieces; the rectangle of the first piece stands for it,
    // with the whole address as its name.
    void note_link(const ui::ShownLine& shown, const chat::TextRange& link) {
        for (const ui::PlacedPiece& p : placed_) {
            if (p.begin < link.begin || p.begin >= link.end)
                continue;
            const ImFont* f = fonts_[p.run];
            const float width = text_width(f, std::string_view(shown.text).substr(p.begin, p.end - p.begin));
            cx_.note_rect(std::string_view(shown.text).substr(link.begin, link.end - link.begin), ImVec2(p.x, p.top),
                          ImVec2(p.x + width, p.bottom));
            return;
        }
    }

    // Runs [from, runs.size()) wrapped at the available width from the cursor.
    void lay_out_label(const ui::ShownLine& shown, std::size_t from) {
        // Records positions without painting, because draw_line() has to hit-test the pieces and
        // the selection must be painted under the text.
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        boost::container::small_vector<std::string_view, 8> texts;
        for (std::size_t r = from; r < shown.runs.size(); ++r)
            texts.push_back(shown.run_text(shown.runs[r]));
        // At least one pixel, so that wrapping gets a positive width in a very narrow window.
        const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
        const auto advance = [this, from](std::uint32_t run, char32_t c) {
            return glyph_advance(fonts_[from + run], c);
        };
        // Runs are counted from the first text passed, so the advance function and the loop below
        // add `from` back: with from = 3, piece run 1 is run 4 of the line.
        ui::wrap_runs(texts, width, advance, view_.layout);
        const ui::WrappedText& layout = view_.layout;
        // One height serves the whole label, taken from its first run; with no runs left, the
        // label font supplies it.
        const float line_height = (from < fonts_.size() ? fonts_[from] : label_font_)->FontSize;
        const ImVec2 at = window->DC.CursorPos;
        for (std::size_t i = 0; i < layout.line_count(); ++i) {
            const float y = at.y + line_height * static_cast<float>(i);
            for (const ui::TextPiece& piece : layout.line(i)) {
                const std::size_t run = from + piece.run;
                const std::uint32_t base = shown.runs[run].begin;
                // Piece offsets count from the start of their run, placed offsets from the start
                // of the line's text. In a run that begins at 12, piece 0 to 5 becomes 12 to 17.
                placed_.push_back({static_cast<std::uint32_t>(run), base + piece.begin, base + piece.end,
                                   at.x + piece.x, y, y + line_height});
            }
        }
        const ImVec2 size(layout.width, line_height * static_cast<float>(layout.line_count()));
        ImGui::ItemSize(size);
        // The result is ignored on purpose: a line outside the view still has to be measured, and
        // draw_line() makes its own visibility test.
        ImGui::ItemAdd(ImRect(at, at + size), 0);
    }

    // The avatar and the header, or for a continuation only their indent,
    // then the text; the row is as high as its taller side.
    void lay_out_row(const chat::ChatLine& line, const ui::ShownLine& shown, bool continuation) {
        const float avatar = cx_.px(38);
        if (continuation)
            ImGui::Dummy(ImVec2(avatar, 0));
        else
            draw_avatar(cx_, line.sender, c_.nick, 38, q_is_service_);
        // The text starts 46 points from the left edge, 8 after the avatar of 38. A continuation
        // reserves the same width with no height, so its text lines up while the row stays as low
        // as its text.
        ImGui::SameLine(0, cx_.px(46) - avatar);
        ImGui::BeginGroup();
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, cx_.px(3)));
        if (!continuation)
            lay_out_header(line, shown);
        lay_out_label(shown, shown.body_start());
        // Popped before the group ends, so that the gap after the row is the line gap again;
        // draw_line() subtracts exactly that gap.
        ImGui::PopStyleVar();
        ImGui::EndGroup();
    }

    // The name as listed (with the member's prefix), the badge of the service
    // bot, the time; each centred on the row.
    void lay_out_header(const chat::ChatLine& line, const ui::ShownLine& shown) {
        ImFont* badge_font = font(Family::Bold, 10);
        // The header places runs 0 and 2. It gives run 1 no piece, and paint() goes by pieces, not
        // runs.
        const std::size_t name_run = 0;
        const std::size_t time_run = 2;
        const ImFont* name_font = fonts_[name_run];
        const ImFont* time_font = fonts_[time_run];
        const bool badge = q_is_service_ && line.sender == irc::SERVICE_NICK;
        const float badge_pad = cx_.px(1);
        // The badge counts with its padding: at a scale of 1, a name of 16 and a badge of 10 + 2
        // make a row of 16, in which a time of 12 starts 2 pixels down.
        const float height = std::max(name_font->FontSize, badge_font->FontSize + 2 * badge_pad);
        const float spacing = ImGui::GetStyle().ItemSpacing.x;

        const float name_w = text_width(name_font, shown.run_text(shown.runs[name_run]));
        const float badge_w = badge ? text_width(badge_font, ui::BOT_BADGE) : 0;
        const float time_w = text_width(time_font, shown.run_text(shown.runs[time_run]));
        const float width = name_w + spacing + (badge ? badge_w + spacing : 0) + time_w;

        const ImVec2 at = ImGui::GetCursorScreenPos();
        // One item reserves the whole header; the pieces are then computed from its corner without
        // moving the cursor.
        ImGui::Dummy(ImVec2(width, height));
        auto place = [&](std::size_t run, float x, const ImFont* f) {
            const float y = at.y + (height - f->FontSize) / 2;
            placed_.push_back({static_cast<std::uint32_t>(run), shown.runs[run].begin, shown.runs[run].end, x, y,
                               y + f->FontSize});
        };
        float x = at.x;
        place(name_run, x, name_font);
        x += name_w + spacing;
        if (badge) {
            const float y = at.y + (height - badge_font->FontSize) / 2;
            // Kept apart from placed_, so hit tests and the selection do not see the badge;
            // paint() draws it from this rectangle.
            badge_ = ImRect(ImVec2(IM_FLOOR(x), IM_FLOOR(y - badge_pad)),
                            ImVec2(IM_FLOOR(x + badge_w), IM_FLOOR(y + badge_font->FontSize + badge_pad)));
            x += badge_w + spacing;
        }
        place(time_run, x, time_font);
    }

    template <class Advance>
    void paint(const ui::ShownLine& shown, std::uint64_t number, const chat::ChatLine& line, const Advance& advance,
               std::optional<std::uint32_t> hovered_link) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        // Converted once for the line, not again for each piece.
        const ui::RunAdvance run_advance = advance;
        if (selection_ && !selection_->empty()) {
            const ui::TextPoint from = selection_->from();
            const ui::TextPoint to = selection_->to();
            if (from.line <= number && number <= to.line) {
                const std::uint32_t a = from.line == number ? from.offset : 0;
                const std::uint32_t b = to.line == number ? to.offset : static_cast<std::uint32_t>(shown.text.size());
                // The left edge is rounded down and the right edge up to whole pixels, so
                // neighbouring pieces leave no gap: 20.3 on the right becomes 21, while 20 stays
                // 20.
                for (const ui::PlacedPiece& p : placed_)
                    if (const auto extent = ui::selected_extent(p, shown.text, a, b, run_advance))
                        list->AddRectFilled(ImVec2(IM_FLOOR(extent->from), p.top),
                                            ImVec2(IM_FLOOR(extent->to + 0.99999f), p.bottom),
                                            u32(art::COLOR_ACCENT_STRONG));
            }
        }
        const art::Rgb sender = sender_colour(line.sender);
        for (const ui::PlacedPiece& p : placed_) {
            const ui::ShownRun& run = shown.runs[p.run];
            const std::string_view text = std::string_view(shown.text).substr(p.begin, p.end - p.begin);
            const ImU32 colour = tone_colour(run.tone, sender);
            paint_text(list, fonts_[p.run], ImVec2(p.x, p.top), colour, text);
            // Compared by link index, so each piece of a wrapped address is underlined, not just
            // the one under the pointer.
            if (hovered_link && run.link == static_cast<std::int16_t>(*hovered_link)) {
                const float width = text_width(fonts_[p.run], text);
                const float y = IM_FLOOR(p.bottom - cx_.px(1));
                list->AddRectFilled(ImVec2(IM_FLOOR(p.x), y),
                                    ImVec2(IM_FLOOR(p.x + width), y + std::max(1.0f, IM_FLOOR(cx_.px(1)))), colour);
            }
        }
        if (badge_) {
            ImFont* badge_font = font(Family::Bold, 10);
            list->AddRectFilled(badge_->Min, badge_->Max, u32(art::COLOR_ACCENT_STRONG));
            // The font and the inset of one point repeat those in lay_out_header(), which sized
            // the rectangle; change them together.
            paint_text(list, badge_font, ImVec2(badge_->Min.x, badge_->Min.y + cx_.px(1)), u32(art::COLOR_TEXT),
                       ui::BOT_BADGE);
        }
        if (hovered_link) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            const chat::TextRange& r = shown.links[*hovered_link];
            // The tooltip shows the address the link resolves to, which need not be the text as
            // written; without one there is no tooltip.
            if (const auto address = ui::link_address(std::string_view(shown.text).substr(r.begin, r.end - r.begin)))
                show_tooltip(cx_, *address);
        }
    }

    // What the pointer does with the text: a press starts a selection (two
    // select a word), a drag moves its end, the release ends it or opens the
    // link it was pressed on; the secondary button opens the line's menu;
    // Ctrl+C copies.
    void pointer() {
        // Not on a button of the view in this frame (what the previous frame
        // hovered elsewhere does not count: the pointer may have jumped here).
        const bool free = pointer_.over_view && GImGui->HoveredId == 0;
        // A pointer on no band falls back to the start of the first drawn line when above it, and
        // otherwise to the end of the last. If no line was drawn it stays empty and a press does
        // nothing.
        std::optional<ui::TextPoint> at = pointer_.point;
        if (!at && pointer_.first_start)
            at = pointer_.at.y < pointer_.first_top ? pointer_.first_start : pointer_.last_end;
        const ImGuiIO& io = ImGui::GetIO();
        // Unlike a press, the steps of a running drag do not ask for `free`, so a drag can go on
        // and end outside the view.
        const ui::TextSelection* dragging = selection_ && selection_->dragging ? selection_ : nullptr;
        if (free && at && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            cx_.request(ui::PressText{*at, ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left), pointer_.link});
        } else if (dragging && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            // A drag may end before any frame saw it move.
            const ImVec2 moved = io.MousePos - io.MouseClickedPos[ImGuiMouseButton_Left];
            // Squares are compared, which saves the root. With a threshold of 6, a move by 3 and 4
            // gives 25 < 36 and counts as a click, so the release carries no end point; 4 and 5
            // give 41 and count as a drag.
            const float threshold = io.MouseDragThreshold;
            const bool moved_away = moved.x * moved.x + moved.y * moved.y >= threshold * threshold;
            cx_.request(ui::ReleaseText{pointer_.link, moved_away ? at : std::optional<ui::TextPoint>()});
        } else if (dragging && at && *at != dragging->focus && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
            // Sent when the point differs from the current end, so a pointer held still makes no
            // requests.
            cx_.request(ui::DragText{*at});
        }
        if (dragging && ImGui::IsMouseDown(ImGuiMouseButton_Left))
            scroll_while_dragging();
        if (free && pointer_.line && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
            // Stored in view_, since the menu stays open over later frames in which the pointer is
            // elsewhere.
            view_.menu_line = *pointer_.line;
            ImGui::OpenPopup(LINE_MENU_ID);
        }
        const bool has_selection = selection_ && !selection_->empty();
        // Called in each frame, not just on the click, because the toolkit keeps a pop-up open
        // only while it is submitted.
        line_menu(has_selection);
        // While a text field takes input, Ctrl+C belongs to that field.
        if (has_selection && !io.WantTextInput && io.KeyCtrl &&
            ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C), false))
            ImGui::SetClipboardText(ui::selected_text(w_).c_str());
    }

    // A drag beyond the top or the bottom of the view scrolls it, the faster
    // the farther, so a selection can reach lines out of view.
    void scroll_while_dragging() {
        const ImGuiWindow* window = ImGui::GetCurrentWindow();
        // At most one of the two distances is positive; neither is while the pointer is within the
        // view's height.
        const float above = window->Pos.y - pointer_.at.y;
        const float below = pointer_.at.y - (window->Pos.y + window->Size.y);
        const float beyond = std::max(above, below);
        if (beyond <= 0)
            return;
        // Half the distance per frame within limits: at a scale of 1, 30 pixels beyond scroll 15,
        // 2 scroll 2 and 200 scroll 40.
        const float step = std::clamp(beyond / 2, cx_.px(2), cx_.px(40));
        ImGui::SetScrollY(std::clamp(ImGui::GetScrollY() + (above > 0 ? -step : step), 0.0f, ImGui::GetScrollMaxY()));
        // The new scroll position applies from the next frame, so the view still seems to be at
        // its end; without this flag, following new lines would override the step.
        dragged_up_ = above > 0;
        // A pointer held still brings no input, so the next step needs a frame of its own.
        cx_.request_repaint();
    }

    void line_menu(bool has_selection) {
        // EndPopup belongs to a successful BeginPopup alone, unlike the EndChild in draw().
        if (!ImGui::BeginPopup(LINE_MENU_ID))
            return;
        const std::string copy_message(ui::COPY_MESSAGE_LABEL);
        if (ImGui::MenuItem(copy_message.c_str()))
            ImGui::SetClipboardText(ui::line_text(w_, view_.menu_line).c_str());
        cx_.note_item(copy_message);
        if (has_selection) {
            const std::string copy(ui::COPY_LABEL);
            if (ImGui::MenuItem(copy.c_str()))
                ImGui::SetClipboardText(ui::selected_text(w_).c_str());
            cx_.note_item(copy);
        }
        ImGui::EndPopup();
    }

    // Null when there is no selection to show, so it is tested before each use.
    const ui::TextSelection* selection_;
    // The storage belongs to view_ and is cleared for each line, which lets its capacity be used
    // again.
    std::vector<ui::PlacedPiece>& placed_;
    ImFont* label_font_ = nullptr;
    Pointer pointer_;
    ImRect bar_clip_;
    // Set by lines() before a possible mark and read by draw_line() as the upper limit of the
    // line's band.
    float band_top_ = 0;
    bool dragged_up_ = false;  // leaves the end of the log: no following it in this frame
    std::optional<ImRect> badge_;
    // Parallel to the runs of the line being drawn.
    boost::container::small_vector<ImFont*, 8> fonts_;
};

}  // namespace

// Rounds the position down to whole pixels, which keeps glyphs from being blurred between two. The
// end is passed along, so the text needs no terminating zero.
void paint_text(ImDrawList* list, const ImFont* font, ImVec2 at, ImU32 colour, std::string_view text) {
    list->AddText(font, font->FontSize, ImVec2(IM_FLOOR(at.x), IM_FLOOR(at.y)), colour, text.data(),
                  text.data() + text.size());
}

// The function returned keeps the font pointer, so the font must outlive it.
ui::CharAdvance char_advance(const ImFont* font) {
    return [font](char32_t c) -> float { return glyph_advance(font, c); };
}

// Wraps runs of one font, reserves their room and paints them at once, whereas lay_out_label()
// leaves painting for later. The caller lends the layout as working storage; it stays untouched
// when the window skips its items.
void rich_text(ImFont* font, std::span<const ColouredRun> runs, ui::WrappedText& layout) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems)
        return;
    boost::container::small_vector<std::string_view, 4> texts;
    for (const ColouredRun& run : runs)
        texts.push_back(run.text);
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ui::wrap_runs(texts, width, char_advance(font), layout);

    const float line_height = font->FontSize;
    const ImVec2 at = window->DC.CursorPos;
    const ImVec2 size(layout.width, line_height * static_cast<float>(layout.line_count()));
    // Comes before the clipping test, so text out of view still takes its room and the scroll
    // range stays right.
    ImGui::ItemSize(size);
    if (!ImGui::ItemAdd(ImRect(at, at + size), 0))
        return;
    ImDrawList* list = window->DrawList;
    for (std::size_t i = 0; i < layout.line_count(); ++i) {
        const float y = at.y + line_height * static_cast<float>(i);
        for (const ui::TextPiece& piece : layout.line(i)) {
            const std::string_view text = runs[piece.run].text.substr(piece.begin, piece.end - piece.begin);
            paint_text(list, font, ImVec2(at.x + piece.x, y), runs[piece.run].colour, text);
        }
    }
}

void draw_messages(ui::ChatWindow& w, Context& cx) { MessageView(w, cx).draw(); }

}  // namespace snakko::window
