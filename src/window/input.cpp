// The input line: "+", the text field of the selected conversation and
// "Send" in one framed row.

#include "window/conversation_view.hpp"

#include "art/theme.hpp"
#include "window/layout.hpp"
#include "window/widgets.hpp"

#include <imgui_stdlib.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace snakko::window {
namespace {

using art::Family;

// The toolkit drops the line breaks of a text pasted into a single-line
// field, which runs the lines together. While the field is drawn, its
// clipboard reads get every line break as a space instead.
class PasteAsOneLine {
public:
    // The initialisers save the current read function and its user data before the body overwrites
    // both, so the previous hook is not lost. The object's own address becomes the user data,
    // which is why it can be neither copied nor moved while it is installed.
    PasteAsOneLine() : io_(ImGui::GetIO()), read_(io_.GetClipboardTextFn), user_data_(io_.ClipboardUserData) {
        io_.GetClipboardTextFn = &PasteAsOneLine::read;
        io_.ClipboardUserData = this;
    }
    // Puts back exactly what the constructor found, so objects of this class have to end in the
    // reverse order of their creation.
    ~PasteAsOneLine() {
        io_.GetClipboardTextFn = read_;
        io_.ClipboardUserData = user_data_;
    }
    PasteAsOneLine(const PasteAsOneLine&) = delete;
    PasteAsOneLine& operator=(const PasteAsOneLine&) = delete;

private:
    // The toolkit calls this with the installed user data, which is the object itself; the
    // original function gets its own saved user data. A missing original function or an empty
    // clipboard gives null, and nothing is converted.
    static const char* read(void* user_data) {
        auto* self = static_cast<PasteAsOneLine*>(user_data);
        const char* text = self->read_ ? self->read_(self->user_data_) : nullptr;
        if (!text)
            return nullptr;
        // The converted text is kept in the member because the caller receives a bare pointer.
        // That pointer holds until the next read or the end of the object.
        self->text_ = ui::paste_as_one_line(text);
        return self->text_.c_str();
    }

    ImGuiIO& io_;
    const char* (*read_)(void*);
    void* user_data_;
    std::string text_;
};

// What the callback needs, handed over as the toolkit's user data. It lives on the stack of
// field(), so it is valid only during the InputTextWithHint call.
struct FieldEvents {
    chat::ChatConnection* connection;
    ui::ConversationViewState* view;
    std::string_view before;  // the text as the frame began
};

// Sets the cursor and both ends of the selection to one byte offset, so nothing stays selected and
// the next key does not overwrite text.
void cursor_to(ImGuiInputTextCallbackData* data, int at) { data->CursorPos = data->SelectionStart = data->SelectionEnd = at; }

// Empties the buffer first, so the insertion at 0 is the whole new text. BufTextLen is read again
// afterwards because the toolkit updates it with each edit. The text must not point into the
// field's buffer, which the deletion changes.
void replace_text(ImGuiInputTextCallbackData* data, std::string_view text) {
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, text.data(), text.data() + text.size());
    cursor_to(data, data->BufTextLen);
}

// The keys only apply the chat model's history and completion to the
// selected conversation's input_text; the field then shows the result with
// the cursor at its end. Every edit stops at the field's length.
int on_field_event(ImGuiInputTextCallbackData* data) {
    auto& events = *static_cast<FieldEvents*>(data->UserData);
    chat::ChatConnection& c = *events.connection;
    std::string& input = c.conversations[c.selected].input_text;
    const std::string_view now(data->Buf, static_cast<std::size_t>(data->BufTextLen));
    if (data->EventFlag == ImGuiInputTextFlags_CallbackHistory) {
        input.assign(now);
        if (data->EventKey == ImGuiKey_UpArrow)
            chat::history_up(c);
        else
            chat::history_down(c);
        replace_text(data, ui::first_chars(input, ui::MAX_INPUT_CHARS));
        return 0;
    }
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCompletion) {
        input.assign(now);
        if (chat::complete_nick(c))
            replace_text(data, ui::first_chars(input, ui::MAX_INPUT_CHARS));
        return 0;
    }
    if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit)
        limit_edit(data, events.before, ui::MAX_INPUT_CHARS);
    if (std::exchange(events.view->cursor_to_end, false))
        cursor_to(data, data->BufTextLen);
    return 0;
}

class InputLine : ConversationPanel {
public:
    InputLine(ui::ChatWindow& w, Context& cx)
        : ConversationPanel(w, cx), dialog_open_(w.dialog_kind.has_value()) {}

    void draw() {
        const ConversationIds ids(w_);
        const ImGuiID field_id = ImGui::GetID(FIELD_ID);
        Frame frame(cx_, FrameStyle{.margin = {9, 7},
                                    .fill = art::COLOR_CONTROL,
                                    .radius = 10,
                                    .outline = art::COLOR_BORDER,
                                    .width = ImGui::GetContentRegionAvail().x});
        row();
        // Active: the field has the keyboard focus and no dialog is open, as
        // of this frame (the field may have taken the focus just now).
        if (!dialog_open_ && ImGui::GetActiveID() == field_id)
            frame.set_outline(art::COLOR_ACCENT_STRONG);
    }

private:
    static constexpr const char* FIELD_ID = "##input";

    // Used both to compute the field's height and to draw it; a different font in one of the two
    // places would put the field out of line with its row.
    ImFont* field_font() const {
        return w_.irc_view ? cx_.font(Family::Monospace, 15) : cx_.font(Family::Proportional, 16);
    }

    void row() {
        const TextButton plus{"+", 21, art::COLOR_ACCENT};
        const ActionButton send{ui::SEND_LABEL, true};
        const float field_height = field_font()->FontSize + 2 * ImGui::GetStyle().FramePadding.y;
        Row row(cx_, std::max({item_size(cx_, plus).y, item_size(cx_, send).y, field_height}));

        if (row.left(cx_, plus))
            cx_.request(ui::OpenDialog{ui::DialogKind::JoinChannel});
        tooltip(cx_, ui::NEW_CHANNEL_TOOLTIP);

        const float width = std::max(row.room() - cx_.px(76), cx_.px(40));
        row.left(ImVec2(width, field_height));
        field(width);

        if (row.right(cx_, send) && !dialog_open_)
            cx_.request(ui::SubmitInput{});
        row.end();
    }

    void field(float width) {
        // A dialog keeps the keyboard: the field neither takes the focus nor
        // submits while one is open.
        const bool focus = !dialog_open_ && w_.focus_request;
        if (focus) {
            ImGui::SetKeyboardFocusHere();
            w_.focus_request = false;
            view_.cursor_to_end = true;
            // The field takes the focus in the next frame, which an idle
            // window would otherwise not draw.
            cx_.request_repaint();
        }
        if (view_.input != conversation_.input_text)
            view_.input = conversation_.input_text;
        const std::string before = view_.input;

        ImGui::PushFont(field_font());
        ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
        ImGui::SetNextItemWidth(width);
        ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit |
                                    ImGuiInputTextFlags_CallbackAlways;
        if (!dialog_open_)
            flags |= ImGuiInputTextFlags_CallbackHistory | ImGuiInputTextFlags_CallbackCompletion;
        FieldEvents events{&c_, &view_, before};
        const std::string placeholder = ui::input_placeholder(c_);
        bool entered;
        {
            const PasteAsOneLine paste;
            entered = ImGui::InputTextWithHint(FIELD_ID, placeholder.c_str(), &view_.input, flags, &on_field_event,
                                               &events);
        }
        cx_.note_item(FIELD_ID);
        // The focus arrives in the frame after the request, or not at all.
        if (!focus && !ImGui::IsItemActive())
            view_.cursor_to_end = false;
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(3);
        ImGui::PopFont();

        if (view_.input != conversation_.input_text)
            conversation_.input_text = view_.input;
        if (entered && !dialog_open_)
            cx_.request(ui::SubmitInput{});
    }

    const bool dialog_open_;
};

}  // namespace

void draw_input(ui::ChatWindow& w, Context& cx) { InputLine(w, cx).draw(); }

}  // namespace snakko::window
