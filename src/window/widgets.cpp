/*
 * Measures and paints small Dear ImGui widgets and reads the input on them. A size function gives
 * a widget's room in pixels; a caller with a Row hands that to left or right, which moves the
 * layout cursor, and the drawing function then submits its item there. Buttons, links and choices
 * get their presses from clickable. Tooltips and the text field's result refer to the last item
 * submitted, so they must be asked for before another item follows.
 */
#include "window/widgets.hpp"

#include "art/theme.hpp"
#include "ui/first_run.hpp"
#include "ui/nick_style.hpp"

#include <imgui_stdlib.h>

#include <algorithm>

namespace snakko::window {
namespace {

constexpr float ACTION_BUTTON_HEIGHT = 29;
constexpr float ACTION_BUTTON_RADIUS = 6;
constexpr float CHOICE_RADIUS = 4;
constexpr float BADGE_GAP = 6;

const char* end_of(std::string_view text) { return text.data() + text.size(); }

// Whole pixels up, as the toolkit measures text where it decides to cut it.
ImVec2 measure(ImFont* font, std::string_view text) {
    const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), end_of(text));
    // A width of 12.3 becomes 13, while an exact 12 stays 12.
    return {IM_FLOOR(size.x + 0.99999f), size.y};
}

void hand_cursor_when(bool hovered) {
    if (hovered)
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

// Reaches keep_to_limit through the user data pointer. `before` only views the string held by
// text_field, which lives until the input call has returned.
struct Limit {
    std::string_view before;
    std::size_t max_characters;
};

int keep_to_limit(ImGuiInputTextCallbackData* data) {
    const auto* limit = static_cast<const Limit*>(data->UserData);
    const std::string_view now(data->Buf, static_cast<std::size_t>(data->BufTextLen));
    const ui::LimitedText kept = ui::limit_characters(limit->before, now, limit->max_characters);
    // Nothing is touched while the limit leaves the text whole. Otherwise the whole buffer is
    // replaced through DeleteChars and InsertChars, which tell ImGui about the change, and the
    // cursor is set last because both calls can move it.
    if (kept.text.size() != now.size()) {
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, kept.text.data(), kept.text.data() + kept.text.size());
        data->CursorPos = data->SelectionStart = data->SelectionEnd = static_cast<int>(kept.cursor);
    }
    return 0;
}

// The room a badge takes after a label: its pill and a gap before it.
float badge_room(const Context& cx, std::string_view badge) {
    return badge.empty() ? 0 : count_badge_size(cx, badge).x + cx.px(BADGE_GAP);
}

}  // namespace

ImU32 u32(art::Rgb color, std::uint8_t alpha) noexcept { return art::to_u32(color, alpha); }

ImVec2 text_size(const Context& cx, std::string_view text, art::Family family, float points) {
    return measure(cx.font(family, points), text);
}

void label(const Context& cx, std::string_view text, art::Family family, float points, art::Rgb color) {
    FontScope font(cx, family, points);
    ImGui::PushStyleColor(ImGuiCol_Text, art::to_vec4(color));
    // TextUnformatted takes the text literally, so a percent sign in it is no format.
    ImGui::TextUnformatted(text.data(), end_of(text));
    ImGui::PopStyleColor();
}

void wrapped_label(const Context& cx, std::string_view text, float points, art::Rgb color, float width) {
    FontScope font(cx, art::Family::Proportional, points);
    ImGui::PushStyleColor(ImGuiCol_Text, art::to_vec4(color));
    // The wrap position counts from the window's left, like GetCursorPosX, not from the screen's.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text.data(), end_of(text));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void centred_text(const Context& cx, const ImRect& rect, std::string_view text, art::Family family, float points,
                  art::Rgb color) {
    ImFont* font = cx.font(family, points);
    const ImVec2 size = measure(font, text);
    // A text of 37 pixels in 100 starts at 31, not 31.5, to stay on whole pixels. Text wider than
    // the rectangle starts left of it and loses both ends to the clip.
    const ImVec2 at(IM_FLOOR(rect.Min.x + (rect.GetWidth() - size.x) / 2),
                    IM_FLOOR(rect.Min.y + (rect.GetHeight() - size.y) / 2));
    const ImVec4 clip(rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
    ImGui::GetWindowDrawList()->AddText(font, font->FontSize, at, u32(color), text.data(), end_of(text), 0.0f, &clip);
}

void truncated_label(const Context& cx, std::string_view text, art::Family family, float points, art::Rgb color,
                     float width) {
    FontScope font(cx, family, points);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size(std::max(width, 0.0f), ImGui::GetTextLineHeight());
    ImGui::Dummy(size);
    ImGui::PushStyleColor(ImGuiCol_Text, art::to_vec4(color));
    ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), at, at + size, at.x + size.x, at.x + size.x, text.data(),
                              end_of(text), nullptr);
    ImGui::PopStyleColor();
}

// The text doubles as the ImGui identity, so two links with equal text in one ID scope would share
// it.
bool link_label(Context& cx, std::string_view text, float points, art::Rgb color) {
    const ImVec2 size = text_size(cx, text, art::Family::Proportional, points);
    const Click click = clickable(cx, text, size);
    ImFont* font = cx.font(art::Family::Proportional, points);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddText(font, font->FontSize, click.rect.Min, u32(color), text.data(), end_of(text));
    if (click.hovered) {
        const float y = IM_FLOOR(click.rect.Max.y - cx.px(2));
        draw->AddRectFilled(ImVec2(click.rect.Min.x, y), ImVec2(click.rect.Max.x, y + std::max(1.0f, IM_FLOOR(cx.px(1)))),
                            u32(color));
    }
    return click.pressed;
}

void gap(const Context& cx, float points) {
    // The gap replaces the item spacing that would otherwise follow.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
    // With a spacing of 8 and an item ending at 100, the cursor goes from 108 back to 100; a gap
    // of 10 ends at 110 and the next item starts at 118.
    ImGui::Dummy(ImVec2(0, cx.px(points)));
}

void outline_rect(ImDrawList* draw, ImVec2 min, ImVec2 max, ImU32 colour, float radius, float thickness) {
    const float half = thickness / 2;
    // For thickness 2 on 0 to 100 the path runs from 1 to 99, and the stroke covers 0 to 2 and 98
    // to 100. A radius of 6 becomes 5.5.
    draw->PathRect(min + ImVec2(half, half), max - ImVec2(half, half), std::max(0.0f, radius - half + 0.5f));
    draw->PathStroke(colour, ImDrawFlags_Closed, thickness);
}

void horizontal_separator(const Context& cx) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // Whole pixels and at least one: 1.5 gives 1 and 0.75 also gives 1, so the line does not
    // vanish at a small scale.
    const float thickness = std::max(1.0f, IM_FLOOR(cx.px(1)));
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + width, at.y + thickness),
                                              ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy(ImVec2(width, thickness));
}

void vertical_separator(const Context& cx, float height) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float thickness = std::max(1.0f, IM_FLOOR(cx.px(1)));
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + thickness, at.y + height),
                                              ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy(ImVec2(thickness, height));
}

// The base of the widgets that can be pressed. `id` is hashed within the window's current ID
// scope, and by ImGui's default `pressed` is true only in the frame where the mouse button is
// released over the item.
Click clickable(Context& cx, std::string_view id, ImVec2 size, std::string_view item_label) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID item = window->GetID(id.data(), end_of(id));
    const ImVec2 at = window->DC.CursorPos;
    Click click;
    click.rect = ImRect(at, at + size);
    // ItemSize moves the cursor on, which is why `at` was read first. ItemAdd returns false for an
    // item that is clipped away: the caller then still gets the rectangle, with all flags false.
    ImGui::ItemSize(size);
    if (!ImGui::ItemAdd(click.rect, item))
        return click;
    click.pressed = ImGui::ButtonBehavior(click.rect, item, &click.hovered, &click.held);
    hand_cursor_when(click.hovered);
    cx.note_item(item_label.empty() ? id : item_label);
    return click;
}

ImVec2 action_button_size(const Context& cx, std::string_view label, std::string_view badge) {
    const ImVec2 text = text_size(cx, label, art::Family::Bold, 14);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    return {IM_FLOOR(text.x + badge_room(cx, badge) + 2 * padding.x),
            std::max(cx.px(ACTION_BUTTON_HEIGHT), IM_FLOOR(text.y + 2 * padding.y))};
}

bool action_button(Context& cx, std::string_view label, bool primary, float width, std::string_view badge) {
    ImVec2 size = action_button_size(cx, label, badge);
    if (width > 0)
        size.x = width;
    const Click click = clickable(cx, label, size);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float radius = cx.px(ACTION_BUTTON_RADIUS);
    draw->AddRectFilled(click.rect.Min, click.rect.Max, u32(primary ? art::COLOR_ACCENT_STRONG : art::COLOR_CONTROL),
                        radius);
    if (click.hovered || click.held)
        draw->AddRect(click.rect.Min, click.rect.Max, u32(art::COLOR_ACCENT), radius, 0, cx.px(1));
    const art::Rgb text = primary ? art::COLOR_TEXT : art::COLOR_ACCENT;
    const float room = badge_room(cx, badge);
    if (room == 0) {
        centred_text(cx, click.rect, label, art::Family::Bold, 14, text);
        return click.pressed;
    }
    // Label and badge centred together.
    const ImRect label_rect(click.rect.Min - ImVec2(room / 2, 0), click.rect.Max - ImVec2(room / 2, 0));
    centred_text(cx, label_rect, label, art::Family::Bold, 14, text);
    const ImVec2 pill = count_badge_size(cx, badge);
    const float label_right = label_rect.GetCenter().x + text_size(cx, label, art::Family::Bold, 14).x / 2;
    count_badge(cx, ImVec2(IM_FLOOR(label_right + cx.px(BADGE_GAP)), IM_FLOOR(click.rect.GetCenter().y - pill.y / 2)),
                badge);
    return click.pressed;
}

ImVec2 count_badge_size(const Context& cx, std::string_view count) {
    const ImVec2 text = text_size(cx, count, art::Family::Bold, 12);
    const float height = IM_FLOOR(text.y + cx.px(2));
    // Never narrower than high, so a single narrow digit gets a round pill: text 3 wide and 12
    // high gives 14 by 14 at scale 1.
    return {std::max(height, IM_FLOOR(text.x + cx.px(10))), height};
}

void count_badge(const Context& cx, ImVec2 at, std::string_view count) {
    const ImVec2 size = count_badge_size(cx, count);
    const ImRect rect(at, at + size);
    ImGui::GetWindowDrawList()->AddRectFilled(rect.Min, rect.Max, u32(art::COLOR_ACCENT), size.y / 2);
    centred_text(cx, rect, count, art::Family::Bold, 12, art::COLOR_BG_DARK);
}

ImVec2 text_button_size(const Context& cx, std::string_view label, float points) {
    const ImVec2 text = text_size(cx, label, art::Family::Proportional, points);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    return {IM_FLOOR(text.x + 2 * padding.x),
            std::max(cx.px(art::MIN_WIDGET_HEIGHT), IM_FLOOR(text.y + 2 * padding.y))};
}

bool text_button(Context& cx, std::string_view label, float points, art::Rgb color) {
    const Click click = clickable(cx, label, text_button_size(cx, label, points));
    centred_text(cx, click.rect, label, art::Family::Proportional, points, color);
    return click.pressed;
}

ImVec2 choice_label_size(const Context& cx, std::string_view label) {
    return text_button_size(cx, label, art::BODY_FONT.points);
}

void choice_label(Context& cx, bool& variable, bool value, std::string_view label) {
    // A button below may read the same ("Log ind" chooses, "Log ind" logs
    // in): each has an identity of its own, or the first takes the other's
    // press.
    const std::string id = "##choice " + std::string(label);
    const Click click = clickable(cx, id, choice_label_size(cx, label), label);
    const bool selected = variable == value;
    if (selected || click.hovered)
        ImGui::GetWindowDrawList()->AddRectFilled(click.rect.Min, click.rect.Max,
                                                  u32(selected ? art::COLOR_ACCENT_STRONG : art::COLOR_BORDER),
                                                  cx.px(CHOICE_RADIUS));
    centred_text(cx, click.rect, label, art::BODY_FONT.family, art::BODY_FONT.points, art::COLOR_TEXT);
    // This label was painted with the old value; a choice drawn later in the same frame already
    // sees the new one.
    if (click.pressed && !selected)
        variable = value;
}

void tooltip(const Context& cx, std::string_view text) {
    if (ImGui::IsItemHovered())
        show_tooltip(cx, text);
}

void show_tooltip(const Context& cx, std::string_view text) {
    if (text.empty())
        return;
    ImGui::BeginTooltip();
    {
        // The inner scope pops the font before EndTooltip, while the tooltip is still the current
        // window.
        FontScope font(cx, art::Family::Proportional, 14);
        ImGui::PushTextWrapPos(cx.px(420));
        ImGui::TextUnformatted(text.data(), end_of(text));
        ImGui::PopTextWrapPos();
    }
    ImGui::EndTooltip();
}

void draw_avatar(const Context& cx, std::string_view nick, std::string_view own_nick, float points,
                 bool q_is_service) {
    art::draw_avatar(cx.art().nicks, ui::avatar_index(nick, own_nick, q_is_service), cx.px(points));
}

FieldResult text_field(Context& cx, const TextField& field, bool& focus_request) {
    FontScope font(cx, field.family, field.points);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, cx.px(field.padding.x, field.padding.y));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, cx.px(6));
    // SetKeyboardFocusHere applies to the next widget submitted, so it has to come before the
    // input.
    if (focus_request) {
        ImGui::SetKeyboardFocusHere();
        focus_request = false;
        // The field takes the focus in the next frame, which an idle window
        // would otherwise not draw.
        cx.request_repaint();
    }
    ImGui::SetNextItemWidth(field.width > 0 ? field.width : ImGui::GetContentRegionAvail().x);
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue;
    if (field.password)
        flags |= ImGuiInputTextFlags_Password;
    // A copy, because the input edits the string in place and the callback needs the text from
    // before the edit. `text` must not be null.
    const std::string before = field.max_characters > 0 ? *field.text : std::string();
    Limit limit{before, field.max_characters};
    if (field.max_characters > 0)
        flags |= ImGuiInputTextFlags_CallbackEdit;
    FieldResult result;
    // With EnterReturnsTrue the return value means Enter only, so changes are asked for through
    // IsItemEdited. The std::string overload uses the resize callback itself and passes the edit
    // callback on with `limit`.
    result.entered = ImGui::InputTextWithHint(field.id, field.hint, field.text, flags,
                                              field.max_characters > 0 ? keep_to_limit : nullptr, &limit);
    result.edited = ImGui::IsItemEdited();
    result.active = ImGui::IsItemActive();
    const art::Rgb outline = result.active            ? art::COLOR_ACCENT_STRONG
                             : ImGui::IsItemHovered() ? art::COLOR_ACCENT
                                                      : art::COLOR_BORDER;
    outline_rect(ImGui::GetWindowDrawList(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), u32(outline), cx.px(6),
                 std::max(1.0f, IM_FLOOR(cx.px(1))));
    cx.note_item(field.id);
    ImGui::PopStyleVar(2);
    return result;
}

// Remembers the cursor and the free width at construction, so the cursor must be at the row's
// place by then. No room is claimed until end().
Row::Row(const Context& cx, float height) {
    (void)cx;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    spacing_ = ImGui::GetStyle().ItemSpacing.x;
    top_ = at.y;
    height_ = height;
    origin_x_ = at.x;
    width_ = ImGui::GetContentRegionAvail().x;
    left_ = at.x;
    right_ = at.x + width_;
}

void Row::left(ImVec2 size) {
    // An item 24 high in a row of 34 starts 5 below the top. The two sides do not check each
    // other; room() turns negative once their edges have crossed.
    ImGui::SetCursorScreenPos(ImVec2(left_, IM_FLOOR(top_ + (height_ - size.y) / 2)));
    left_ += size.x + spacing_;
}

void Row::right(ImVec2 size) {
    // With the edge at 800 and a spacing of 8, items of 100 and 60 start at 700 and 632, so the
    // first call is the rightmost.
    right_ -= size.x;
    ImGui::SetCursorScreenPos(ImVec2(right_, IM_FLOOR(top_ + (height_ - size.y) / 2)));
    right_ -= spacing_;
}

void Row::end() {
    // Placing items left the cursor below the last of them; going back to the origin and claiming
    // the full row puts the next widget under the row.
    ImGui::SetCursorScreenPos(ImVec2(origin_x_, top_));
    ImGui::Dummy(ImVec2(width_, height_));
}

}  // namespace snakko::window
