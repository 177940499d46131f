/*
 * Decodes the built-in PNGs to RGBA, uploads three of them as OpenGL textures and draws two of
 * those through ImGui. Decoding touches no OpenGL state, while uploading and releasing need the
 * context current. The path runs from embedded bytes through decode_png to an Image, then through
 * upload to a Picture, which carries the texture id and pixel size that the drawing functions use.
 * Textures live until release_illustrations; a Picture does not free its own.
 */
#include "art/pictures.hpp"

#include "art/crop.hpp"
#include "art/embedded.hpp"
#include "art/gl.hpp"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace snakko::art {
namespace {

// The GL name is stored in the pointer value itself, not pointed to, so name 0 maps to a null id
// and back.
ImTextureID as_texture_id(GLuint name) { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(name)); }
GLuint as_gl_name(ImTextureID id) { return static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(id)); }

Picture upload(const Image& image, Filter filter) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // One mode serves shrinking and enlarging. OpenGL's default shrinking filter expects mipmaps,
    // and without them the texture would be incomplete, so it must be set here.
    const GLint mode = filter == Filter::Linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // RGBA rows are width * 4 bytes, so an alignment of 4 adds no padding; it is set because the
    // value is context state that other code may have changed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return {as_texture_id(name), static_cast<float>(image.width), static_cast<float>(image.height)};
}

// Replaces the decoder's reason with `failure`, so the message tells which built-in picture is
// broken.
Result<Image> decode(std::span<const std::byte> png, std::string_view failure) {
    auto image = decode_png(png);
    if (!image)
        return fail(std::string(failure));
    return image;
}

}  // namespace

Result<Image> decode_png(std::span<const std::byte> png) {
    // stb_image takes the length as an int, so a larger size would be cut by the cast below.
    if (png.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return fail("PNG too large");
    int width = 0;
    int height = 0;
    int channels = 0;
    // The final 4 forces RGBA output whatever the file holds; `channels` receives the file's own
    // count and is not needed.
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()),
                                            &width, &height, &channels, 4);
    if (!pixels)
        return fail(stbi_failure_reason() ? stbi_failure_reason() : "cannot decode PNG");
    Image image;
    image.width = width;
    image.height = height;
    // Widened before multiplying: 30000 by 30000 pixels take 3,600,000,000 bytes, more than a
    // 32-bit int holds.
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    // The pixels are copied because the decoder's buffer must go back through stbi_image_free.
    image.rgba.assign(pixels, pixels + bytes);
    stbi_image_free(pixels);
    return image;
}

// One broken icon fails the whole set; the icons decoded before it are dropped.
Result<std::vector<Image>> window_icons() {
    std::vector<Image> icons;
    for (const auto png : embedded::icon_pngs()) {
        auto icon = decode_png(png);
        if (!icon)
            return fail(std::string(BROKEN_LOGO));
        icons.push_back(std::move(*icon));
    }
    return icons;
}

// Stops at the first picture that fails, in the order logo, coast, nicks, and reports only that
// one.
Result<IllustrationImages> decode_illustrations() {
    auto logo = decode(embedded::logo_png(), BROKEN_LOGO);
    if (!logo)
        return logo.error();
    auto coast = decode(embedded::coast_png(), "broken built-in illustration: coast");
    if (!coast)
        return coast.error();
    auto nicks = decode(embedded::nicks_png(), "broken built-in illustration: nicks");
    if (!nicks)
        return nicks.error();
    return IllustrationImages{std::move(*logo), std::move(*coast), std::move(*nicks)};
}

Illustrations upload_illustrations(const IllustrationImages& images) {
    return {upload(images.logo, Filter::Linear), upload(images.coast, Filter::Nearest),
            upload(images.nicks, Filter::Nearest)};
}

// Uploads only once all three pictures have decoded, so a failure leaves no textures to delete.
Result<Illustrations> load_illustrations() {
    auto images = decode_illustrations();
    if (!images)
        return images.error();
    return upload_illustrations(*images);
}

// Clearing each picture after deletion makes a second call harmless: its id reads as 0 and is
// skipped.
void release_illustrations(Illustrations& art) {
    for (Picture* picture : {&art.logo, &art.coast, &art.nicks}) {
        const GLuint name = as_gl_name(picture->texture);
        if (name != 0)
            glDeleteTextures(1, &name);
        *picture = {};
    }
}

void draw_banner(const Picture& coast, float height, float top_radius) {
    const float width = ImGui::GetContentRegionAvail().x;
    // Read before Dummy, which reserves the space and moves the cursor on; the image is then
    // painted into the reserved rectangle through the draw list.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + height);
    ImGui::Dummy(ImVec2(width, height));
    const UvRect uv = banner_uv(width, height, coast.width, coast.height);
    ImGui::GetWindowDrawList()->AddImageRounded(coast.texture, min, max, ImVec2(uv.u0, uv.v0),
                                                ImVec2(uv.u1, uv.v1), IM_COL32_WHITE, whole_radius(top_radius),
                                                ImDrawFlags_RoundCornersTop);
}

// Reserves a square in the layout and rounds all its corners by about half the side, so a size of
// 40 asks for a radius of 20.
void draw_avatar(const Picture& nicks, int index, float size) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + size, min.y + size);
    ImGui::Dummy(ImVec2(size, size));
    const UvRect uv = avatar_uv(index);
    ImGui::GetWindowDrawList()->AddImageRounded(nicks.texture, min, max, ImVec2(uv.u0, uv.v0), ImVec2(uv.u1, uv.v1),
                                                IM_COL32_WHITE, whole_radius(size / 2), ImDrawFlags_RoundCornersAll);
}

}  // namespace snakko::art
