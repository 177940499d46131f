// The message view: the welcome block, message rows in the Social view and
// one-line labels everywhere else, in a scroll area that follows new lines.

#include "window/conversation_view.hpp"

#include "art/theme.hpp"
#include "irc/house.hpp"
#include "ui/nick_style.hpp"
#include "window/widgets.hpp"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <optional>

namespace snakko::window {
namespace {

using art::Family;

// The sender's colour is not fixed, so the caller passes it in; it is used for the Sender tone
// alone.
ImU32 tone_colour(ui::Tone tone, art::Rgb sender) {
    switch (tone) {
    case ui::Tone::Text:
        return u32(art::COLOR_TEXT);
    case ui::Tone::Muted:
        return u32(art::COLOR_MUTED);
    case ui::Tone::Error:
        return u32(art::COLOR_ERROR);
    case ui::Tone::Sender:
        break;
    }
    return u32(sender);
}

// Measures on one line without wrapping, at the size at which paint_text draws.
float text_width(const ImFont* font, std::string_view text) {
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

// Lives for one frame. The measured heights, the wrap buffer and the member rows are kept in the
// view state, so later frames can reuse them.
class MessageView : ConversationPanel {
public:
    MessageView(ui::ChatWindow& w, Context& cx)
        : ConversationPanel(w, cx) {}

    void draw() {
        const ConversationIds ids(w_);
        if (ImGui::BeginChild("##messages", ImVec2(0, 0), false)) {
            if (ui::shows_welcome(w_.irc_view, c_))
                welcome();
            // The lines come before the scroll check because SetScrollHereY aims at the cursor,
            // which then stands below the last line. GetScrollMaxY does not yet include lines
            // added in this frame, so a view that was at the end still counts as being there; one
            // pixel of tolerance absorbs rounding.
            lines();
            // Follows new lines while scrolled to the end; once the user
            // scrolls up it stays where it is.
            if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f)
                ImGui::SetScrollHereY(1.0f);
        }
        ImGui::EndChild();
    }

private:
    ImFont* font(Family family, float points) const { return cx_.font(family, points); }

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

    void text(ImFont* f, std::string_view text, ImU32 colour) {
        const ColouredRun run{text, colour};
        // The span points at the local run, which is enough because rich_text finishes with it
        // before returning.
        rich_text(f, {&run, 1}, view_.layout);
    }

    void lines() {
        // The headers look up the sender's listed name in these rows, so they have to be current
        // before the first line is drawn.
        view_.members.update(conversation_);
        const ImGuiStyle& style = ImGui::GetStyle();
        // Pushed before the loop reads the spacing, as the height calculation has to subtract the
        // same value that the items add.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, cx_.px(w_.irc_view ? 3 : 9)));
        ImFont* label_font = font(w_.irc_view ? Family::Monospace : Family::Proportional, 14);
        const auto& lines = conversation_.lines;
        ui::LineHeights& heights = view_.heights;
        // The available width, the view mode and the scale all change how a line wraps, so they
        // are handed over before any stored height is asked for.
        heights.prepare(lines, ImGui::GetContentRegionAvail().x, w_.irc_view, cx_.scale());
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const chat::ChatLine& line = lines[i];
            // The check i > 0 protects the access to the previous line. The flag is also passed
            // with the height, because a continuation has no header and is therefore lower.
            const bool continuation = !w_.irc_view && i > 0 && ui::continues_run(lines[i - 1], line);
            // A line out of view that was measured before is only stepped
            // over; the cursor moves exactly as if it had been drawn.
            const std::optional<float> known = heights.height(i, line, continuation);
            // Tests a strip one pixel wide from the cursor downwards, so only the vertical
            // position decides in practice. A line without a stored height is laid out even when
            // it is out of view, since that is the only way to learn its height.
            if (known && !ImGui::IsRectVisible(ImVec2(1, *known))) {
                ImGui::Dummy(ImVec2(0, *known));
                continue;
            }
            // The cursor also moves by the item spacing, which is taken off again before storing.
            // With a top of 100, a row of 40 and a spacing of 9 it ends at 149 and 40 is stored; a
            // later Dummy of 40 ends at 149 too.
            const float top = ImGui::GetCursorPosY();
            if (!w_.irc_view && !line.sender.empty())
                message_row(line, continuation);
            else
                line_label(line, label_font);
            if (!known)
                heights.store(i, line, continuation, ImGui::GetCursorPosY() - top - spacing);
        }
        ImGui::PopStyleVar();
    }

    art::Rgb sender_colour(std::string_view sender) const { return ui::nick_color(sender, c_.nick, q_is_service_); }

    void line_label(const chat::ChatLine& line, ImFont* f) {
        // The runs may refer to text held by the label, so it is kept in a local that lasts until
        // rich_text returns.
        const ui::LineLabel label = ui::line_label(line);
        const art::Rgb sender = sender_colour(line.sender);
        boost::container::small_vector<ColouredRun, 3> runs;
        for (const ui::LabelRun& run : label)
            runs.push_back({run.text, tone_colour(run.tone, sender)});
        rich_text(f, runs, view_.layout);
    }

    // The avatar and the header, or for a continuation only their indent,
    // then the text; the row is as high as its taller side.
    void message_row(const chat::ChatLine& line, bool continuation) {
        // The text column starts 46 points from the left and the avatar takes 38, which leaves a
        // gap of 8. A continuation reserves the same width at zero height, so its text lines up
        // but the avatar adds nothing to the row.
        const float avatar = cx_.px(38);
        if (continuation)
            ImGui::Dummy(ImVec2(avatar, 0));
        else
            draw_avatar(cx_, line.sender, c_.nick, 38, q_is_service_);
        ImGui::SameLine(0, cx_.px(46) - avatar);
        // The group keeps the header and all text in the column beside the avatar; without it the
        // second item would start at the left edge again.
        ImGui::BeginGroup();
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, cx_.px(3)));
        if (!continuation)
            header(line);
        text(font(Family::Proportional, 16), line.text, u32(art::COLOR_TEXT));
        // Popped before EndGroup on purpose: EndGroup moves the cursor on with the spacing then in
        // force. That has to be the outer spacing, which lines() subtracts, and not the tighter
        // one between header and text.
        ImGui::PopStyleVar();
        ImGui::EndGroup();
    }

    // The name as listed (with the member's prefix), the badge of the service
    // bot, the time; each centred on the row.
    void header(const chat::ChatLine& line) {
        ImFont* name_font = font(Family::Bold, 16);
        ImFont* badge_font = font(Family::Bold, 10);
        ImFont* time_font = font(Family::Proportional, 12);
        const std::string_view name = view_.members.display_name(conversation_, line.sender);
        // The nick alone is not enough for the badge; the network's Q must also count as a
        // service.
        const bool badge = q_is_service_ && line.sender == irc::SERVICE_NICK;
        const float badge_pad = cx_.px(1);
        // The badge is padded above and below and could be higher than the name. At scale 1 the
        // name's 16 exceeds 10 + 2, so the row is 16 high.
        const float height = std::max(name_font->FontSize, badge_font->FontSize + 2 * badge_pad);
        const float spacing = ImGui::GetStyle().ItemSpacing.x;

        const float name_w = text_width(name_font, name);
        const float badge_w = badge ? text_width(badge_font, ui::BOT_BADGE) : 0;
        const float time_w = text_width(time_font, line.time);
        // Each part but the last is followed by one spacing. A name of 50, a badge of 20, a time
        // of 30 and a spacing of 8 give 116, or 88 without the badge.
        const float width = name_w + spacing + (badge ? badge_w + spacing : 0) + time_w;

        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Reserves the space before the visibility check, so a header out of view takes the same
        // height as a painted one and the stored line heights stay right.
        ImGui::Dummy(ImVec2(width, height));
        if (!ImGui::IsItemVisible())
            return;
        ImDrawList* list = ImGui::GetWindowDrawList();
        // Each font is centred by its own size: the time, 12 high in a row of 16, starts 2 lower
        // than the row.
        auto centred = [&](float x, const ImFont* f) { return ImVec2(x, at.y + (height - f->FontSize) / 2); };
        float x = at.x;
        paint_text(list, name_font, centred(x, name_font), u32(sender_colour(line.sender)), name);
        x += name_w + spacing;
        if (badge) {
            const ImVec2 text_at = centred(x, badge_font);
            // The corners are rounded down as paint_text does with its position, so the box and
            // its text stay on the same pixel grid.
            list->AddRectFilled(ImVec2(IM_FLOOR(x), IM_FLOOR(text_at.y - badge_pad)),
                                ImVec2(IM_FLOOR(x + badge_w), IM_FLOOR(text_at.y + badge_font->FontSize + badge_pad)),
                                u32(art::COLOR_ACCENT_STRONG));
            paint_text(list, badge_font, text_at, u32(art::COLOR_TEXT), ui::BOT_BADGE);
            x += badge_w + spacing;
        }
        paint_text(list, time_font, centred(x, time_font), u32(art::COLOR_MUTED), line.time);
    }
};

}  // namespace

// Rounds the position down to whole pixels, which keeps glyphs sharp. The end of the text is
// passed explicitly, as a string_view need not end in a null character.
void paint_text(ImDrawList* list, const ImFont* font, ImVec2 at, ImU32 colour, std::string_view text) {
    list->AddText(font, font->FontSize, ImVec2(IM_FLOOR(at.x), IM_FLOOR(at.y)), colour, text.data(),
                  text.data() + text.size());
}

// Gives the wrapping code the widths the toolkit will use when drawing; if they differed, wrapped
// lines would run past the edge or break too early. The function holds the font pointer, so the
// font has to outlive it.
ui::CharAdvance char_advance(const ImFont* font) {
    return [font](char32_t c) -> float {
        if (c == U'\r')
            return 0;  // the toolkit skips it
        // Characters beyond the toolkit's range are drawn as the replacement character.
        const auto code = c > IM_UNICODE_CODEPOINT_MAX ? IM_UNICODE_CODEPOINT_INVALID : static_cast<ImWchar>(c);
        // In a build with 16-bit characters, U+1F600 exceeds the limit of 0xFFFF and is measured
        // as U+FFFD instead of being cut to an unrelated character.
        return font->GetCharAdvance(code);
    };
}

// Wraps the runs as one continuous text and paints each piece in its run's colour. The layout
// belongs to the caller and is overwritten by each call, so its contents count only until the next
// one.
void rich_text(ImFont* font, std::span<const ColouredRun> runs, ui::WrappedText& layout) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems)
        return;
    boost::container::small_vector<std::string_view, 4> texts;
    for (const ColouredRun& run : runs)
        texts.push_back(run.text);
    // At least one pixel, so that a very narrow window still hands the wrapping a positive width.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ui::wrap_runs(texts, width, char_advance(font), layout);

    const float line_height = font->FontSize;
    // Taken before ItemSize, which moves the cursor below the text.
    const ImVec2 at = window->DC.CursorPos;
    const ImVec2 size(layout.width, line_height * static_cast<float>(layout.line_count()));
    // The size is reported even for text out of view, so scrolling and measured heights stay
    // right; ItemAdd then tells whether painting is needed. The id 0 marks an item that takes no
    // input.
    ImGui::ItemSize(size);
    if (!ImGui::ItemAdd(ImRect(at, at + size), 0))
        return;
    ImDrawList* list = window->DrawList;
    for (std::size_t i = 0; i < layout.line_count(); ++i) {
        const float y = at.y + line_height * static_cast<float>(i);
        for (const ui::TextPiece& piece : layout.line(i)) {
            // The pieces hold offsets into their own run, and substr wants a length: begin 6 and
            // end 11 take 5 bytes from position 6. The run index fits because texts was filled in
            // the order of runs.
            const std::string_view text = runs[piece.run].text.substr(piece.begin, piece.end - piece.begin);
            paint_text(list, font, ImVec2(at.x + piece.x, y), runs[piece.run].colour, text);
        }
    }
}

void draw_messages(ui::ChatWindow& w, Context& cx) { MessageView(w, cx).draw(); }

}  // namespace snakko::window
