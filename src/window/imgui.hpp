#pragma once
// Dear ImGui with its internal API and the vector operators, for the drawing
// code that builds its own widgets.

#ifndef IMGUI_DEFINE_MATH_OPERATORS
#define IMGUI_DEFINE_MATH_OPERATORS
#endif
#include <imgui.h>
#include <imgui_internal.h>
