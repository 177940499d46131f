// After each of these the keyboard goes back to the field the user was
// typing in, so what comes next is not typed into nothing.

#include "ui/actions.hpp"
#include "ui/dialogs.hpp"
#include "ui/first_run.hpp"
#include "ui_fixture.hpp"

#include <gtest/gtest.h>

using namespace snakko;
using namespace snakko::ui;
using snakko::ui::test::WindowFixture;

namespace {

using Focus = WindowFixture;

// The steps run in table order on one window, so whatever a step leaves behind is what the next
// one starts from.
TEST_F(Focus, EveryStepThatTookTheFieldsFocusAsksForItBack) {
    start_main_in_danmark("anna");
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to this plain function pointer and get the
        // window as their argument.
        void (*step)(ChatWindow&);
    };
    const Case cases[] = {
        {"a refused dialog submission",
         [](ChatWindow& w) {
             open_dialog(w, DialogKind::JoinChannel);
             w.dialog_text = "to ord";
             // Cleared after open_dialog, so the flag cannot be left over from the opening.
             w.focus_request = false;
             // A failed ASSERT returns only from this lambda; the loop below still goes on to its
             // own check and the next case.
             ASSERT_FALSE(submit_dialog(w));
             EXPECT_EQ(w.dialog_message, FIELD_MESSAGE);
             close_dialog(w);
         }},
        {"Enter on an empty input line",
         [](ChatWindow& w) {
             shown_connection(w).conversations[shown_connection(w).selected].input_text = "   ";
             w.focus_request = false;
             submit_input(w);
         }},
        {"a suggested nick",
         [](ChatWindow& w) {
             // A refusal is planted by hand, so the step can show that a suggestion removes it.
             w.dialog_message = "tidligere afvist";
             w.focus_request = false;
             suggest_nick(w);
             EXPECT_TRUE(w.dialog_text.starts_with("nord"));
             EXPECT_EQ(w.dialog_message, "");
         }},
        {"a reconnect", [](ChatWindow& w) {
             w.focus_request = false;
             reconnect(w);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.step(window);
        EXPECT_TRUE(window.focus_request);
    }
}

}  // namespace
