#pragma once
// Dear ImGui with its internal API and the vector operators, for the drawing
// code that builds its own widgets.
//
// What of the internal API the window uses, for an upgrade to re-check
// (besides ImRect, IM_FLOOR and the vector operators, used everywhere):
// - layout.cpp, Frame: narrows ImGuiWindow::WorkRect.Max.x and
//   ContentRegionRect.Max.x around a group and restores them. The most
//   fragile: it relies on BeginGroup, ItemSize and GetContentRegionAvail
//   reading exactly these two.
// - layout.cpp, Panel, and tab_bar.cpp: DC.CursorStartPos and DC.CursorMaxPos
//   measure what a panel or the tab row holds.
// - widgets.cpp, clickable: GetCurrentWindow, ImGuiWindow::GetID,
//   DC.CursorPos, ItemSize, ItemAdd and ButtonBehavior make a clickable item;
//   truncated_label: RenderTextEllipsis.
// - messages.cpp: DC.CursorPos, ItemSize and ItemAdd place the lines and the
//   wrapped label (SkipItems and DrawList of the window); GImGui->HoveredWindow
//   and HoveredId tell a pointer on the view itself; ImGuiWindow::Pos and Size
//   bound the view and the mention bar.
// - side_list.cpp: the panel's ImGuiWindow::Pos and Size, to lay the
//   conversations above the identity strip.
// - dialogs.cpp: ImGuiContext::DimBgRatio, set to 1 so the backdrop shows at once.
// - run_window.cpp, toolkit_settling: ImGuiContext::Windows with
//   ImGuiWindow::Active and HiddenFramesCannotSkipItems, the frames a pop-up
//   hides itself to measure.
// - art/fonts.cpp, which includes the toolkit itself: marks glyphs of
//   ImFont::Glyphs as coloured in place, and relies on the patch in
//   scripts/imgui/ that reports a character a font lacked.

#ifndef IMGUI_DEFINE_MATH_OPERATORS
#define IMGUI_DEFINE_MATH_OPERATORS
#endif
#include <imgui.h>
#include <imgui_internal.h>
