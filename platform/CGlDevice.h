#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tolvane {

// The only door to OpenGL: a context (headless through EGL, or on an SDL
// window), RGBA and alpha textures, framebuffer render targets, programs
// with uniforms found by name, and textured quads. Either
// desktop OpenGL 2.1 with framebuffer objects or OpenGL ES 2.0; shaders are
// written once in the common subset and get a prelude per dialect.
// Every call must come from the thread that opened the device.
//
// Quads are queued while nothing changes between them and go to the driver
// as one draw: setting a uniform, sampler, blend, program or target to the
// value it already has keeps the queue, any change or any other call draws
// it first, so the picture and its order are as if each quad were drawn
// alone (a software rasteriser pays per draw far more than per quad).
class CGlDevice {
public:
    enum class Api { DESKTOP_GL21, GLES20 };
    enum class UniformKind { OTHER, FLOAT, VEC2, VEC3, VEC4, SAMPLER };
    enum Blend : int { BLEND_ZERO, BLEND_ONE, BLEND_SRC_ALPHA, BLEND_INV_SRC_ALPHA, BLEND_SRC_COLOR, BLEND_INV_DEST_COLOR };

    // Screen position (x, y, z, w), then the two texture coordinates.
    struct Vertex {
        float x, y, z, w, u0, v0, u1, v1;
    };
    struct Uniform {
        std::string name;
        int location = -1;
        UniformKind kind = UniformKind::OTHER;
        int size = 1;
    };

    CGlDevice();
    ~CGlDevice();
    CGlDevice(const CGlDevice&) = delete;
    CGlDevice& operator=(const CGlDevice&) = delete;

    // A context without any window (EGL surfaceless); true on failure, with
    // the reason in getError.
    bool openHeadless(Api api);
    // A context on an SDL window (void* = SDL_Window*); desktop first, then
    // ES. True on failure.
    bool openWindow(void* window);
    // Opens again the way the last open did (a new context: every object
    // of the old one is gone). True on failure.
    bool reopen();
    void close();
    bool isOpen() const { return m_open; }
    Api getApi() const { return m_api; }
    const std::string& getError() const { return m_error; }
    std::string getRendererName() const;
    bool isOwnerThread() const { return std::this_thread::get_id() == m_owner; }
    // "#version" line and precision statements of the dialect.
    std::string prelude(bool fragment) const;
    static std::string prelude(Api api, bool fragment);
    // Size of the window's drawable area (0 x 0 headless).
    void getDrawableSize(int& width, int& height) const;

    // Textures: pixels of four bytes B, G, R, A, the surfaces' own order
    // (or one alpha byte per pixel), rows top first; null pixels leave them
    // undefined. 0 on failure.
    uint32_t createTexture(int width, int height, bool alphaOnly, const uint8_t* pixels);
    void updateTexture(uint32_t texture, int width, int height, bool alphaOnly, const uint8_t* pixels);
    void deleteTexture(uint32_t texture);
    // A framebuffer drawing into the texture; 0 when it is incomplete.
    uint32_t createRenderTarget(uint32_t texture);
    void deleteRenderTarget(uint32_t target);
    // 0 = the window's framebuffer.
    void bindRenderTarget(uint32_t target, int width, int height);
    void clear(float r, float g, float b, float a);
    // The current target's area into the texture at the same place.
    void copyToTexture(uint32_t texture, int x, int y, int width, int height);
    // RGBA bytes of the current target, row y first.
    void readPixels(int x, int y, int width, int height, uint8_t* rgba);

    // 0 on failure with the info log in error.
    uint32_t createProgram(const std::string& vertex, const std::string& fragment, std::string& error);
    void deleteProgram(uint32_t program);
    void useProgram(uint32_t program);
    std::vector<Uniform> getUniforms(uint32_t program);
    void setUniform(const Uniform& uniform, const float* values, size_t count);
    void setSampler(const Uniform& uniform, int unit, uint32_t texture);
    // Nearest texels instead of the bilinear default. The same picture
    // where every pixel centre falls on a texel centre (a draw moved by
    // whole pixels), for a quarter of the sampling work.
    void setNearest(uint32_t texture, bool nearest);
    // Takes effect at the next quad.
    void setBlend(bool enabled, Blend source, Blend destination);
    // Four vertices as a fan; flip puts row 0 at the bottom (the window).
    void drawQuad(const Vertex* vertices, int targetWidth, int targetHeight, bool flip);
    // Hands the queued quads to the driver (end of a frame).
    void flush();
    void swapWindow();
    // Waits for every command (benchmarks).
    void finish();

private:
    struct Gl;
    void applyBlend();
    void bindTexture(int unit, uint32_t texture);
    // False when the uniform already holds these values; otherwise the
    // queue is drawn and the values are kept as the uniform's.
    bool uniformChanges(int location, const float* values, size_t count);
    bool loadFunctions();
    // The pixels turned into R, G, B, A in scratch.
    static const uint8_t* toRgba(const uint8_t* bgra, int width, int height, std::vector<uint8_t>& scratch);
    bool makeHeadless();
    bool makeWindow();

    std::unique_ptr<Gl> m_gl;
    bool m_open = false;
    bool m_headless = true;
    Api m_api = Api::DESKTOP_GL21;
    void* m_window = nullptr;
    void* m_sdlContext = nullptr;
    void* m_eglDisplay = nullptr;
    void* m_eglContext = nullptr;
    std::string m_error;
    std::thread::id m_owner;
};

} // namespace tolvane
