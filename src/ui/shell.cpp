/*
 * Turns the state of a connection and its conversations into the strings, flags and widths that
 * the window's frame draws. Nothing here keeps state or changes its arguments, so the functions
 * can be called in any order. The side list is put together from the label and badge functions,
 * and chat::is_channel_name decides between channel and private wording throughout. Where the
 * selected conversation is read, c.selected is used as an index without a check, so it must be in
 * range.
 */
#include "ui/shell.hpp"

#include "irc/unicode.hpp"

#include <algorithm>
#include <cmath>

namespace snakko::ui {

float side_list_width(float content_width) noexcept { return content_width < WIDE_SIDE_LIST_FROM ? 194 : 237; }

bool member_list_fits(float content_width) noexcept { return content_width >= MEMBER_LIST_FROM; }

bool shows_member_list(const ChatWindow& w, float content_width) {
    // The test for an empty list has to come before shown_connection, which indexes the
    // connections without a check.
    if (!w.show_members || !member_list_fits(content_width) || w.connections.empty())
        return false;
    const chat::ChatConnection& c = shown_connection(w);
    return chat::is_channel_name(c.conversations[c.selected].name);
}

AccountControl account_control(const chat::ChatConnection& c) noexcept {
    // A lost connection wins over the account: Reconnect is offered even while c.account is still
    // set.
    if (c.disconnected)
        return AccountControl::Reconnect;
    if (c.account)
        return AccountControl::AccountLabel;
    if (chat::is_snakko_target(c.target))
        return AccountControl::LogIn;
    return AccountControl::None;
}

std::string account_label(std::string_view account) {
    std::string label = "Konto  \u00B7  ";
    label += account;
    return label;
}

std::string rail_initial(std::string_view display_name) {
    if (display_name.starts_with("irc."))
        display_name.remove_prefix(4);
    if (display_name.empty())
        return "S";
    // At least one byte is taken even if the reported length is 0, so the initial is never empty
    // here. "irc.bob" gives "B", and a bare "irc." has already given "S".
    const std::size_t length = std::max<std::size_t>(irc::utf8_char_length(display_name, 0), 1);
    std::string initial(display_name.substr(0, length));
    // Only a single byte from a to z is raised; a multi-byte character such as "æ" stays as it is.
    if (initial.size() == 1 && initial[0] >= 'a' && initial[0] <= 'z')
        initial[0] = static_cast<char>(initial[0] - 'a' + 'A');
    return initial;
}

bool has_unread(const chat::ChatConnection& c) noexcept {
    return std::any_of(c.conversations.begin(), c.conversations.end(),
                       [](const chat::Conversation& conversation) { return conversation.unread > 0; });
}

RailDot rail_dot(const chat::ChatConnection& c) noexcept {
    RailDot dot = RailDot::None;
    for (const chat::Conversation& conversation : c.conversations) {
        // A mention outranks unread lines, so it ends the search at once. An unread count is only
        // noted, because a later conversation may still hold a mention.
        if (conversation.mentions > 0)
            return RailDot::Mention;
        if (conversation.unread > 0)
            dot = RailDot::Unread;
    }
    return dot;
}

std::string mention_badge(const chat::Conversation& conversation) {
    return conversation.mentions > 0 ? std::to_string(conversation.mentions) : std::string();
}

std::string_view status_text(const chat::ChatConnection& c) noexcept {
    if (c.disconnected)
        return "Afbrudt";
    // Tested before the kind of server, so a server is named only once registration is done.
    if (!c.registered)
        return "Forbinder \u2026";
    if (std::holds_alternative<net::Local>(c.target))
        return "Lokal server";
    if (std::holds_alternative<net::Shared>(c.target))
        return "Fælles server";
    return "IRC via TLS";
}

std::string_view identity_status(const chat::ChatConnection& c) noexcept {
    if (c.account)
        return "Logget ind";
    return chat::is_snakko_target(c.target) ? "Gæst" : "IRC";
}

std::string side_label(const chat::Conversation& conversation) {
    std::string label;
    if (chat::is_channel_name(conversation.name))
        label = "#   " + conversation.name.substr(1);
    else
        label = "@   " + conversation.name;
    if (conversation.unread > 0)
        label += "   (" + std::to_string(conversation.unread) + ")";
    return label;
}

std::array<SideSection, 2> side_sections(const chat::ChatConnection& c) {
    std::array<SideSection, 2> sections{{
        {"KANALER", "Opret eller åbn kanal", DialogKind::JoinChannel, {}, false},
        {"BESKEDER", "Åbn privat besked", DialogKind::PrivateMessage, {}, false},
    }};
    // Starts at 1 because index 0 is the status conversation. Each entry keeps i, its place in
    // c.conversations, since its place within a section differs once channels and private
    // conversations are split.
    for (std::size_t i = 1; i < c.conversations.size(); ++i) {
        const chat::Conversation& conversation = c.conversations[i];
        SideSection& section = sections[chat::is_channel_name(conversation.name) ? 0 : 1];
        section.entries.push_back({i, side_label(conversation), conversation.unread > 0, mention_badge(conversation)});
    }
    // Has to follow the loop, when it is known whether any private conversation was found.
    sections[1].offers_new_conversation = sections[1].entries.empty();
    return sections;
}

std::string tab_label(const chat::Conversation& conversation) {
    if (conversation.unread == 0)
        return conversation.name;
    return conversation.name + "  (" + std::to_string(conversation.unread) + ")";
}

bool tab_closes(const chat::ChatConnection& c, std::size_t index) noexcept { return index != 0 && index == c.selected; }

std::string header_title(const chat::Conversation& conversation) {
    if (chat::is_channel_name(conversation.name))
        return "#  " + conversation.name.substr(1);
    return conversation.name;
}

float header_title_width(std::string_view title, float available, float text_width) noexcept {
    // With 1000 available, a 5-byte title measured at 70.2 gets max(60, 71) = 71, while a 30-byte
    // title wants at least 360 and is cut to 320.
    return std::min(0.32f * available, std::max(12.0f * static_cast<float>(title.size()), std::ceil(text_width)));
}

Subtitle header_subtitle(const chat::ChatConnection& c) {
    const chat::Conversation& conversation = c.conversations[c.selected];
    const bool channel = chat::is_channel_name(conversation.name);
    // A topic is shown for any kind of conversation, but a click opens the dialog only for a
    // channel.
    if (!conversation.topic.empty())
        return {conversation.topic, channel, true};
    if (channel)
        return {"Tilføj et emne", true};
    return {c.selected == 0 ? "Serverstatus" : "Privat samtale", false};
}

std::string member_count_label(std::size_t members) { return std::to_string(members) + " online"; }

}  // namespace snakko::ui
