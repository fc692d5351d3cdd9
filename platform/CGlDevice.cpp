/*
 * Draws textured quads through OpenGL 2.1 or OpenGL ES 2.0, in a window or with no surface at all,
 * while keeping GL calls few. Quads gather in a queue that one draw call empties, so code about to
 * change state they depend on flushes first, while the old state still holds. The state last set
 * is cached to recognise requests that change nothing. Opening makes a context current, then
 * resets the cache and loads the entry points through it. Drawing belongs to the thread that
 * opened the device. Colour pixels arrive as B, G, R, A and are stored as R, G, B, A.
 */
#include "platform/CGlDevice.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <SDL.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <unordered_map>
#include <unordered_set>

#ifndef EGL_PLATFORM_SURFACELESS_MESA
// For EGL headers that do not define the constant themselves.
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

namespace tolvane {

// The entry points, loaded at open: no GL library is linked, so desktop GL
// and ES come from the same binary.
struct CGlDevice::Gl {
    // Filled by loadFunctions once a context is current; null in a device that has not been
    // opened.
    PFNGLGETERRORPROC GetError = nullptr;
    PFNGLGETSTRINGPROC GetString = nullptr;
    PFNGLVIEWPORTPROC Viewport = nullptr;
    PFNGLCLEARCOLORPROC ClearColor = nullptr;
    PFNGLCLEARPROC Clear = nullptr;
    PFNGLENABLEPROC Enable = nullptr;
    PFNGLDISABLEPROC Disable = nullptr;
    PFNGLBLENDFUNCPROC BlendFunc = nullptr;
    PFNGLGENTEXTURESPROC GenTextures = nullptr;
    PFNGLDELETETEXTURESPROC DeleteTextures = nullptr;
    PFNGLBINDTEXTUREPROC BindTexture = nullptr;
    PFNGLTEXIMAGE2DPROC TexImage2D = nullptr;
    PFNGLTEXSUBIMAGE2DPROC TexSubImage2D = nullptr;
    PFNGLTEXPARAMETERIPROC TexParameteri = nullptr;
    PFNGLPIXELSTOREIPROC PixelStorei = nullptr;
    PFNGLACTIVETEXTUREPROC ActiveTexture = nullptr;
    PFNGLCOPYTEXSUBIMAGE2DPROC CopyTexSubImage2D = nullptr;
    PFNGLREADPIXELSPROC ReadPixels = nullptr;
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;
    PFNGLCREATESHADERPROC CreateShader = nullptr;
    PFNGLSHADERSOURCEPROC ShaderSource = nullptr;
    PFNGLCOMPILESHADERPROC CompileShader = nullptr;
    PFNGLGETSHADERIVPROC GetShaderiv = nullptr;
    PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog = nullptr;
    PFNGLDELETESHADERPROC DeleteShader = nullptr;
    PFNGLCREATEPROGRAMPROC CreateProgram = nullptr;
    PFNGLATTACHSHADERPROC AttachShader = nullptr;
    PFNGLBINDATTRIBLOCATIONPROC BindAttribLocation = nullptr;
    PFNGLLINKPROGRAMPROC LinkProgram = nullptr;
    PFNGLGETPROGRAMIVPROC GetProgramiv = nullptr;
    PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog = nullptr;
    PFNGLDELETEPROGRAMPROC DeleteProgram = nullptr;
    PFNGLUSEPROGRAMPROC UseProgram = nullptr;
    PFNGLGETACTIVEUNIFORMPROC GetActiveUniform = nullptr;
    PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation = nullptr;
    PFNGLUNIFORM1FVPROC Uniform1fv = nullptr;
    PFNGLUNIFORM2FVPROC Uniform2fv = nullptr;
    PFNGLUNIFORM3FVPROC Uniform3fv = nullptr;
    PFNGLUNIFORM4FVPROC Uniform4fv = nullptr;
    PFNGLUNIFORM1IPROC Uniform1i = nullptr;
    PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer = nullptr;
    PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray = nullptr;
    PFNGLDRAWELEMENTSPROC DrawElements = nullptr;
    PFNGLFINISHPROC Finish = nullptr;

    // The program in use, 0 for none.
    uint32_t program = 0;
    // Per program, where "tolvane_target" lies. A program without it is kept as -1, so the driver
    // is asked only once.
    std::unordered_map<uint32_t, int> targetLocations;
    // The current program's "tolvane_target" location; -2 until looked up.
    int targetLocation = -2;

    // The context's state as far as this device set it; unknown after any
    // call that may have changed it behind the cache.
    struct BlendState {
        bool enabled = false;
        GLenum source = GL_ONE, destination = GL_ZERO;
        bool operator==(const BlendState&) const = default;
    };
    // Four corners per quad; its two triangles are drawn through indices,
    // so that the driver shades four vertices per quad, not six.
    std::vector<Vertex> queue;
    // While false, bindRenderTarget binds even if the numbers below match the request.
    bool framebufferKnown = false;
    uint32_t framebuffer = 0;
    // -1 equals no real size, so the first bind sets the viewport.
    int viewportWidth = -1, viewportHeight = -1;
    int activeUnit = -1;
    // The texture bound to each unit. The entries are wider than a texture name, so -1 for unknown
    // cannot be mistaken for one; 0 is a valid entry, meaning no texture.
    std::array<int64_t, 32> units = [] {
        std::array<int64_t, 32> unknown;
        unknown.fill(-1);
        return unknown;
    }();
    // setBlend only records its wish here, and applyBlend carries it out when a quad is drawn.
    // Changes with no drawing between them cost no GL call.
    BlendState wantedBlend;
    BlendState blend;
    bool blendKnown = false;
    // Per program, the values last given to each location. A program has
    // a handful of uniforms: a short list searched in order costs less per
    // draw than a hash.
    struct KeptUniform {
        int location;
        std::vector<float> values;
    };
    std::unordered_map<uint32_t, std::vector<KeptUniform>> uniforms;
    // The current program's list (elements of the map stay in place).
    std::vector<KeptUniform>* programUniforms = nullptr;

    // Textures sampling nearest texels.
    std::unordered_set<uint32_t> nearest;

    // Needed once a texture is deleted, since its name may be given out again. activeUnit stays,
    // because deleting does not change the selected unit.
    void forgetTextures() { units.fill(-1); }
};

namespace {

using Loader = void* (*)(const char*);

void* eglLoader(const char* name)
{
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

void* sdlLoader(const char* name)
{
    return SDL_GL_GetProcAddress(name);
}

// True on failure, that is, when neither name yields a pointer. The fallback is asked for only if
// the first name gives none.
template <typename F>
bool load(F& function, Loader loader, const char* name, const char* fallback = nullptr)
{
    function = reinterpret_cast<F>(loader(name));
    if (!function && fallback)
        function = reinterpret_cast<F>(loader(fallback));
    return function == nullptr;
}

// Quads a queue holds before it is drawn anyway; their corners stay
// within 16-bit indices.
constexpr size_t QUEUE_QUADS = 2048;

// Each quad's two triangles, in the order the fan gives them: corners 0 1 2
// and 0 2 3.
const std::vector<uint16_t>& fanIndices()
{
    // Built once for a full queue and used from its start for shorter ones. Quad 1 gives 4 5 6 4 6
    // 7; the last quad, 2047, ends at corner 2047 * 4 + 3 = 8191, well inside 16 bits.
    static const std::vector<uint16_t> indices = [] {
        std::vector<uint16_t> out;
        out.reserve(QUEUE_QUADS * 6);
        for (size_t q = 0; q < QUEUE_QUADS; ++q)
            for (size_t corner : {0, 1, 2, 0, 2, 3})
                out.push_back(static_cast<uint16_t>(q * 4 + corner));
        return out;
    }();
    return indices;
}

GLenum blendFactor(CGlDevice::Blend b)
{
    switch (b) {
    case CGlDevice::BLEND_ZERO:
        return GL_ZERO;
    case CGlDevice::BLEND_ONE:
        return GL_ONE;
    case CGlDevice::BLEND_SRC_ALPHA:
        return GL_SRC_ALPHA;
    case CGlDevice::BLEND_INV_SRC_ALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case CGlDevice::BLEND_SRC_COLOR:
        return GL_SRC_COLOR;
    case CGlDevice::BLEND_INV_DEST_COLOR:
        return GL_ONE_MINUS_DST_COLOR;
    }
    // Reached only by a value outside the enumeration.
    return GL_ONE;
}

} // namespace

CGlDevice::CGlDevice() : m_gl(std::make_unique<Gl>()), m_owner(std::this_thread::get_id()) {}

CGlDevice::~CGlDevice()
{
    // Runs while m_gl still exists, which close needs for the queue.
    close();
}

bool CGlDevice::loadFunctions()
{
    // The loader has to belong to the library that made the context: EGL for headless, SDL for a
    // window.
    Loader l = m_headless ? &eglLoader : &sdlLoader;
    Gl& g = *m_gl;
    // |= evaluates its right side even after a failure, so all names are tried and one message
    // covers whatever is missing.
    bool failed = false;
    failed |= load(g.GetError, l, "glGetError");
    failed |= load(g.GetString, l, "glGetString");
    failed |= load(g.Viewport, l, "glViewport");
    failed |= load(g.ClearColor, l, "glClearColor");
    failed |= load(g.Clear, l, "glClear");
    failed |= load(g.Enable, l, "glEnable");
    failed |= load(g.Disable, l, "glDisable");
    failed |= load(g.BlendFunc, l, "glBlendFunc");
    failed |= load(g.GenTextures, l, "glGenTextures");
    failed |= load(g.DeleteTextures, l, "glDeleteTextures");
    failed |= load(g.BindTexture, l, "glBindTexture");
    failed |= load(g.TexImage2D, l, "glTexImage2D");
    failed |= load(g.TexSubImage2D, l, "glTexSubImage2D");
    failed |= load(g.TexParameteri, l, "glTexParameteri");
    failed |= load(g.PixelStorei, l, "glPixelStorei");
    failed |= load(g.ActiveTexture, l, "glActiveTexture");
    failed |= load(g.CopyTexSubImage2D, l, "glCopyTexSubImage2D");
    failed |= load(g.ReadPixels, l, "glReadPixels");
    // Desktop 2.1 has framebuffers only as the extension.
    failed |= load(g.GenFramebuffers, l, "glGenFramebuffers", "glGenFramebuffersEXT");
    failed |= load(g.DeleteFramebuffers, l, "glDeleteFramebuffers", "glDeleteFramebuffersEXT");
    failed |= load(g.BindFramebuffer, l, "glBindFramebuffer", "glBindFramebufferEXT");
    failed |= load(g.FramebufferTexture2D, l, "glFramebufferTexture2D", "glFramebufferTexture2DEXT");
    failed |= load(g.CheckFramebufferStatus, l, "glCheckFramebufferStatus", "glCheckFramebufferStatusEXT");
    failed |= load(g.CreateShader, l, "glCreateShader");
    failed |= load(g.ShaderSource, l, "glShaderSource");
    failed |= load(g.CompileShader, l, "glCompileShader");
    failed |= load(g.GetShaderiv, l, "glGetShaderiv");
    failed |= load(g.GetShaderInfoLog, l, "glGetShaderInfoLog");
    failed |= load(g.DeleteShader, l, "glDeleteShader");
    failed |= load(g.CreateProgram, l, "glCreateProgram");
    failed |= load(g.AttachShader, l, "glAttachShader");
    failed |= load(g.BindAttribLocation, l, "glBindAttribLocation");
    failed |= load(g.LinkProgram, l, "glLinkProgram");
    failed |= load(g.GetProgramiv, l, "glGetProgramiv");
    failed |= load(g.GetProgramInfoLog, l, "glGetProgramInfoLog");
    failed |= load(g.DeleteProgram, l, "glDeleteProgram");
    failed |= load(g.UseProgram, l, "glUseProgram");
    failed |= load(g.GetActiveUniform, l, "glGetActiveUniform");
    failed |= load(g.GetUniformLocation, l, "glGetUniformLocation");
    failed |= load(g.Uniform1fv, l, "glUniform1fv");
    failed |= load(g.Uniform2fv, l, "glUniform2fv");
    failed |= load(g.Uniform3fv, l, "glUniform3fv");
    failed |= load(g.Uniform4fv, l, "glUniform4fv");
    failed |= load(g.Uniform1i, l, "glUniform1i");
    failed |= load(g.VertexAttribPointer, l, "glVertexAttribPointer");
    failed |= load(g.EnableVertexAttribArray, l, "glEnableVertexAttribArray");
    failed |= load(g.DrawElements, l, "glDrawElements");
    failed |= load(g.Finish, l, "glFinish");
    if (failed)
        m_error = "OpenGL entry points are missing";
    return failed;
}

bool CGlDevice::makeHeadless()
{
    EGLDisplay display = EGL_NO_DISPLAY;
    // Asked for at run time, since an EGL library may lack the extension. The surfaceless platform
    // needs no display server.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay)
        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // Without that platform, the default display has to do.
    if (display == EGL_NO_DISPLAY)
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        m_error = "no EGL display";
        return true;
    }
    const bool es = m_api == Api::GLES20;
    // eglCreateContext makes a context for the API bound at that moment, so this comes first.
    if (!eglBindAPI(es ? EGL_OPENGL_ES_API : EGL_OPENGL_API)) {
        m_error = es ? "EGL has no OpenGL ES" : "EGL has no desktop OpenGL";
        return true;
    }
    // A surface type of 0 accepts configurations that support no surface; left out, EGL would ask
    // for window support by default.
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, es ? EGL_OPENGL_ES2_BIT : EGL_OPENGL_BIT,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1) {
        m_error = "no EGL configuration";
        return true;
    }
    // The two APIs state their version differently: ES gives the client version 2, desktop GL a
    // major and minor version, 2.1.
    const EGLint esAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    const EGLint glAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 2, EGL_CONTEXT_MINOR_VERSION, 1, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, es ? esAttributes : glAttributes);
    if (context == EGL_NO_CONTEXT) {
        m_error = "no EGL context";
        return true;
    }
    // With no surface there is no default picture, so drawing must go into render targets.
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        // Destroyed here because the members are not set yet, and close would not know of this
        // context.
        eglDestroyContext(display, context);
        m_error = "EGL cannot make a context current without a surface";
        return true;
    }
    // Stored only on success: close goes by m_eglContext to tell whether there is a context to
    // destroy.
    m_eglDisplay = display;
    m_eglContext = context;
    return false;
}

bool CGlDevice::makeWindow()
{
    auto* window = static_cast<SDL_Window*>(m_window);
    // SDL makes GL contexts only for windows created with this flag, and it cannot be added here.
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
        m_error = "the window was not created for OpenGL";
        return true;
    }
    // Desktop GL 2.1 is tried first, then ES 2.0. The attributes are SDL's global settings for the
    // next context, so each attempt sets all three anew.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool es = attempt == 1;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, es ? SDL_GL_CONTEXT_PROFILE_ES : 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 1);
        SDL_GLContext context = SDL_GL_CreateContext(window);
        if (!context)
            continue;
        m_sdlContext = context;
        // Records which attempt succeeded, since prelude picks the shader dialect by it.
        m_api = es ? Api::GLES20 : Api::DESKTOP_GL21;
        // Asks for swaps in step with the display. A refusal is ignored, as drawing works without
        // it.
        SDL_GL_SetSwapInterval(1);
        return false;
    }
    // SDL's message at this point comes from the last attempt, the one for ES.
    m_error = SDL_GetError();
    return true;
}

bool CGlDevice::openHeadless(Api api)
{
    close();
    m_headless = true;
    // Mode and API are kept in members, so a later reopen can repeat the same choice.
    m_api = api;
    m_window = nullptr;
    return reopen();
}

bool CGlDevice::openWindow(void* window)
{
    close();
    m_headless = false;
    // The pointer is only kept, not owned: close deletes the context and leaves the window alone.
    // Which API it gets is settled in makeWindow.
    m_window = window;
    return reopen();
}

bool CGlDevice::reopen()
{
    close();
    // The context becomes current on the calling thread, so that thread becomes the one the
    // assertions accept.
    m_owner = std::this_thread::get_id();
    m_error.clear();
    if (m_headless ? makeHeadless() : (!m_window || makeWindow()))
        return true;
    *m_gl = Gl();
    // The table was made anew just above, so no pointer or cached state of an earlier context
    // survives. Textures, targets and programs from before are gone as well and must be created
    // again.
    if (loadFunctions()) {
        close();
        return true;
    }
    // Set last: flush and the delete methods test it, and so touch no entry point before all are
    // loaded.
    m_open = true;
    return false;
}

void CGlDevice::close()
{
    // The context goes with whatever it had still to draw.
    m_gl->queue.clear();
    if (m_eglContext) {
        // Released first, because EGL puts off destroying a context that is still current.
        eglMakeCurrent(m_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_eglDisplay, m_eglContext);
        // The display is shared by every device of the process: it stays.
        m_eglContext = nullptr;
    }
    if (m_sdlContext) {
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_sdlContext));
        m_sdlContext = nullptr;
    }
    // From here the delete methods do nothing, which is right because the names went with the
    // context.
    m_open = false;
}

std::string CGlDevice::getRendererName() const
{
    if (!m_open)
        return std::string();
    // GL may answer null for either string; an empty text then takes its place around the " / ".
    const auto* name = m_gl->GetString(GL_RENDERER);
    const auto* version = m_gl->GetString(GL_VERSION);
    return std::string(name ? reinterpret_cast<const char*>(name) : "") + " / " +
           (version ? reinterpret_cast<const char*>(version) : "");
}

std::string CGlDevice::prelude(Api api, bool fragment)
{
    // GLSL wants #version before anything else, so this text must head the source. ES fragment
    // shaders have no default precision for float, hence the extra line; vertex shaders have one.
    if (api == Api::GLES20)
        return fragment ? "#version 100\nprecision highp float;\n" : "#version 100\n";
    // GLSL 1.20 knows no precision qualifiers.
    return "#version 120\n#define highp\n#define mediump\n#define lowp\n";
}

std::string CGlDevice::prelude(bool fragment) const
{
    return prelude(m_api, fragment);
}

void CGlDevice::getDrawableSize(int& width, int& height) const
{
    // Stays 0 by 0 without a window. The drawable is measured in pixels, which can be more than
    // the window's own size on a dense display.
    width = height = 0;
    if (!m_headless && m_window)
        SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(m_window), &width, &height);
}

uint32_t CGlDevice::createTexture(int width, int height, bool alphaOnly, const uint8_t* pixels)
{
    assert(isOwnerThread());
    flush();
    Gl& g = *m_gl;
    // Empties the queue of older errors, so that the check after TexImage2D speaks of this texture
    // alone.
    while (g.GetError() != GL_NO_ERROR) {
    }
    GLuint texture = 0;
    g.GenTextures(1, &texture);
    if (!texture)
        return 0;
    bindTexture(0, texture);
    // The default minifying filter expects mipmaps, and without them the texture would count as
    // incomplete. Linear is also what absence from the nearest set stands for.
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // ES 2.0 samples textures whose sides are not powers of two only when they are clamped.
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows are packed without gaps. With GL's default alignment of 4, an alpha row 5 pixels wide
    // would be read as 8 bytes.
    g.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Every texture holds R, G, B, A, targets too: Mesa's software
    // rasteriser blends into B, G, R, A targets faster, but its fast path
    // for such textures as sources (a transition's capture) swaps their red
    // and blue (Mesa 22).
    std::vector<uint8_t> scratch;
    if (!alphaOnly)
        pixels = toRgba(pixels, width, height, scratch);
    // ES 2.0 demands that the internal format equal the format of the pixels, so one value serves
    // both. Null pixels reserve the storage and leave its contents undefined.
    const GLenum format = alphaOnly ? GL_ALPHA : GL_RGBA;
    g.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
    if (g.GetError() != GL_NO_ERROR) {
        // The upload can fail for size or memory. The texture is still noted as bound to unit 0,
        // so the bindings are forgotten along with it.
        g.DeleteTextures(1, &texture);
        g.forgetTextures();
        return 0;
    }
    return texture;
}

void CGlDevice::updateTexture(uint32_t texture, int width, int height, bool alphaOnly, const uint8_t* pixels)
{
    assert(isOwnerThread());
    // Quads already queued must sample the old pixels.
    flush();
    Gl& g = *m_gl;
    bindTexture(0, texture);
    g.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    std::vector<uint8_t> scratch;
    if (!alphaOnly)
        pixels = toRgba(pixels, width, height, scratch);
    // Replaces the rectangle that starts at texel 0, 0. It must fit the texture, and alphaOnly
    // must be what the texture was created with.
    g.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, alphaOnly ? GL_ALPHA : GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

const uint8_t* CGlDevice::toRgba(const uint8_t* bgra, int width, int height, std::vector<uint8_t>& scratch)
{
    // Null passes through, so createTexture can reserve storage without pixels.
    if (!bgra)
        return bgra;
    // Widened before multiplying, so the product is not formed in int. The result lives in scratch
    // and is valid only as long as the caller's vector is.
    scratch.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    uint8_t* out = scratch.data();
    // Swaps the first and third byte of each pixel: 10 20 30 255 becomes 30 20 10 255.
    for (size_t i = 0; i < scratch.size(); i += 4) {
        out[i] = bgra[i + 2];
        out[i + 1] = bgra[i + 1];
        out[i + 2] = bgra[i];
        out[i + 3] = bgra[i + 3];
    }
    return out;
}

void CGlDevice::deleteTexture(uint32_t texture)
{
    assert(isOwnerThread());
    // Texture 0 is no texture, and after close the name has gone with its context.
    if (texture && m_open) {
        flush();
        // Units holding it fall back to 0, and its name may come again.
        m_gl->DeleteTextures(1, &texture);
        // A later texture given this name starts out linear, and a leftover entry would make
        // setNearest skip a needed change.
        m_gl->nearest.erase(texture);
        m_gl->forgetTextures();
    }
}

uint32_t CGlDevice::createRenderTarget(uint32_t texture)
{
    assert(isOwnerThread());
    // Quads in the queue belong to the target still bound, so they go out before another is bound.
    flush();
    Gl& g = *m_gl;
    GLuint target = 0;
    g.GenFramebuffers(1, &target);
    g.BindFramebuffer(GL_FRAMEBUFFER, target);
    g.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = g.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The binding above bypassed the cache. Ending on framebuffer 0 and noting it keeps the two in
    // agreement; the viewport was not touched, so its cached size still holds.
    g.BindFramebuffer(GL_FRAMEBUFFER, 0);
    g.framebuffer = 0;
    // GL refuses to draw into an incomplete framebuffer, so the caller gets 0 instead. The texture
    // remains the caller's either way.
    if (!complete) {
        g.DeleteFramebuffers(1, &target);
        return 0;
    }
    return target;
}

void CGlDevice::deleteRenderTarget(uint32_t target)
{
    assert(isOwnerThread());
    if (target && m_open) {
        flush();
        m_gl->DeleteFramebuffers(1, &target);
        // Deleting the bound framebuffer makes GL fall back to 0, and the name may come again, so
        // the next bindRenderTarget must really bind.
        m_gl->framebufferKnown = false;
    }
}

void CGlDevice::bindRenderTarget(uint32_t target, int width, int height)
{
    assert(isOwnerThread());
    Gl& g = *m_gl;
    // Returning before the flush lets quads for the same target keep gathering in one draw call.
    if (g.framebufferKnown && g.framebuffer == target && g.viewportWidth == width && g.viewportHeight == height)
        return;
    flush();
    g.BindFramebuffer(GL_FRAMEBUFFER, target);
    // The viewport covers the whole target, and drawQuad maps pixels on that basis.
    g.Viewport(0, 0, width, height);
    g.framebufferKnown = true;
    g.framebuffer = target;
    g.viewportWidth = width;
    g.viewportHeight = height;
}

void CGlDevice::clear(float r, float g, float b, float a)
{
    assert(isOwnerThread());
    // Quads queued earlier must be drawn first, or they would land on top of the cleared picture.
    flush();
    m_gl->ClearColor(r, g, b, a);
    m_gl->Clear(GL_COLOR_BUFFER_BIT);
}

void CGlDevice::copyToTexture(uint32_t texture, int x, int y, int width, int height)
{
    assert(isOwnerThread());
    // The copy reads the bound target, so it must already hold everything queued.
    flush();
    bindTexture(0, texture);
    // The rectangle keeps its place: x, y is both the position in the texture and the one read
    // from the target.
    m_gl->CopyTexSubImage2D(GL_TEXTURE_2D, 0, x, y, x, y, width, height);
}

void CGlDevice::readPixels(int x, int y, int width, int height, uint8_t* rgba)
{
    assert(isOwnerThread());
    // The picture is complete only once the queue has been drawn. The result is R, G, B, A and is
    // not turned back into the order createTexture takes; rgba must hold width * height * 4 bytes.
    flush();
    m_gl->PixelStorei(GL_PACK_ALIGNMENT, 1);
    m_gl->ReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

// Returns 0 on failure with a text in error. Creating a program leaves the current one in use, so
// the queue need not be flushed.
uint32_t CGlDevice::createProgram(const std::string& vertex, const std::string& fragment, std::string& error)
{
    assert(isOwnerThread());
    Gl& g = *m_gl;
    // Compiles one stage and returns its shader, or 0 after filling error and deleting the shader.
    auto compile = [&](GLenum kind, const std::string& text) -> GLuint {
        GLuint shader = g.CreateShader(kind);
        const char* source = text.c_str();
        g.ShaderSource(shader, 1, &source, nullptr);
        g.CompileShader(shader);
        GLint ok = 0;
        g.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            GLint length = 0;
            g.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
            // A driver may report a length of 0; one byte at least keeps the buffer a valid,
            // terminated string.
            std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
            g.GetShaderInfoLog(shader, length, nullptr, log.data());
            // Assigned through c_str to drop the terminator and whatever follows it.
            error = log.c_str();
            if (error.empty())
                error = "the shader did not compile";
            g.DeleteShader(shader);
            return 0;
        }
        return shader;
    };
    GLuint vs = compile(GL_VERTEX_SHADER, vertex);
    if (!vs)
        return 0;
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
    if (!fs) {
        // The vertex shader is not yet attached to anything that would release it.
        g.DeleteShader(vs);
        return 0;
    }
    GLuint program = g.CreateProgram();
    g.AttachShader(program, vs);
    g.AttachShader(program, fs);
    // Locations take effect only at linking, so they are set before it. flush feeds its three
    // arrays to exactly these numbers.
    g.BindAttribLocation(program, 0, "a_position");
    g.BindAttribLocation(program, 1, "a_texcoord0");
    g.BindAttribLocation(program, 2, "a_texcoord1");
    g.LinkProgram(program);
    // Attached shaders are only marked here; they disappear together with the program.
    g.DeleteShader(vs);
    g.DeleteShader(fs);
    GLint ok = 0;
    g.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        g.GetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
        g.GetProgramInfoLog(program, length, nullptr, log.data());
        error = log.c_str();
        if (error.empty())
            error = "the program did not link";
        g.DeleteProgram(program);
        return 0;
    }
    error.clear();
    return program;
}

void CGlDevice::deleteProgram(uint32_t program)
{
    assert(isOwnerThread());
    if (!program || !m_open)
        return;
    // Queued quads may still need this program.
    flush();
    // Taken out of use at once: if the cache kept the name and a new program received it,
    // useProgram would take that one for current.
    if (m_gl->program == program) {
        m_gl->UseProgram(0);
        m_gl->program = 0;
        m_gl->targetLocation = -2;
    }
    // Both maps go by program name, so their entries must not outlive it.
    m_gl->targetLocations.erase(program);
    m_gl->uniforms.erase(program);
    // May point at the list just erased; uniformChanges looks it up again when needed.
    m_gl->programUniforms = nullptr;
    m_gl->DeleteProgram(program);
}

void CGlDevice::useProgram(uint32_t program)
{
    assert(isOwnerThread());
    // Choosing the same program again neither flushes nor loses what is cached for it.
    if (m_gl->program == program)
        return;
    flush();
    m_gl->UseProgram(program);
    m_gl->program = program;
    // Both belong to the previous program and are looked up again on first use.
    m_gl->targetLocation = -2;
    m_gl->programUniforms = nullptr;
}

std::vector<CGlDevice::Uniform> CGlDevice::getUniforms(uint32_t program)
{
    assert(isOwnerThread());
    Gl& g = *m_gl;
    std::vector<Uniform> out;
    GLint count = 0;
    g.GetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[256];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        g.GetActiveUniform(program, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
        Uniform u;
        u.name.assign(name, static_cast<size_t>(length));
        // Arrays report their first element.
        if (auto bracket = u.name.find('['); bracket != std::string::npos)
            u.name.resize(bracket);
        // Asked with the name as GL reported it, index included, which GL accepts for an array.
        u.location = g.GetUniformLocation(program, name);
        u.size = size;
        switch (type) {
        case GL_FLOAT:
            u.kind = UniformKind::FLOAT;
            break;
        case GL_FLOAT_VEC2:
            u.kind = UniformKind::VEC2;
            break;
        case GL_FLOAT_VEC3:
            u.kind = UniformKind::VEC3;
            break;
        case GL_FLOAT_VEC4:
            u.kind = UniformKind::VEC4;
            break;
        case GL_SAMPLER_2D:
            u.kind = UniformKind::SAMPLER;
            break;
        // Other types, such as matrices, are listed too, but setUniform ignores them.
        default:
            u.kind = UniformKind::OTHER;
        }
        out.push_back(std::move(u));
    }
    return out;
}

void CGlDevice::setUniform(const Uniform& u, const float* values, size_t count)
{
    // GL applies values to the program in use, so u must come from that program.
    assert(isOwnerThread());
    Gl& g = *m_gl;
    // Floats per element.
    int per = 0;
    switch (u.kind) {
    case UniformKind::FLOAT:
        per = 1;
        break;
    case UniformKind::VEC2:
        per = 2;
        break;
    case UniformKind::VEC3:
        per = 3;
        break;
    case UniformKind::VEC4:
        per = 4;
        break;
    default:
        return;
    }
    // Only whole elements, and no more than the uniform holds.
    GLsizei n = static_cast<GLsizei>(std::min<size_t>(count / static_cast<size_t>(per), static_cast<size_t>(u.size)));
    // With a VEC4 of size 2 and 11 floats, 11 / 4 gives 2 elements, so 8 floats are compared and
    // sent and the rest is dropped. Too few floats for one element leave n at 0.
    if (n <= 0 || !uniformChanges(u.location, values, static_cast<size_t>(n) * static_cast<size_t>(per)))
        return;
    switch (per) {
    case 1:
        g.Uniform1fv(u.location, n, values);
        break;
    case 2:
        g.Uniform2fv(u.location, n, values);
        break;
    case 3:
        g.Uniform3fv(u.location, n, values);
        break;
    default:
        g.Uniform4fv(u.location, n, values);
    }
}

void CGlDevice::setSampler(const Uniform& u, int unit, uint32_t texture)
{
    assert(isOwnerThread());
    // The texture is bound on each call, while the uniform, which holds only the unit number, is
    // sent just when that number changes.
    bindTexture(unit, texture);
    // Unit numbers are small enough to be exact as floats, so samplers can share the list of kept
    // values.
    const float value = static_cast<float>(unit);
    if (uniformChanges(u.location, &value, 1))
        m_gl->Uniform1i(u.location, unit);
}

void CGlDevice::setNearest(uint32_t texture, bool nearest)
{
    assert(isOwnerThread());
    Gl& g = *m_gl;
    // Nothing to do for no texture, or when membership in the set already says what is asked.
    if (!texture || (g.nearest.count(texture) != 0) == nearest)
        return;
    // Queued quads sample it as it was.
    flush();
    bindTexture(0, texture);
    const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
    // The filter belongs to the texture, not to the unit, so it holds wherever the texture is
    // bound later.
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    if (nearest)
        g.nearest.insert(texture);
    else
        g.nearest.erase(texture);
}

void CGlDevice::bindTexture(int unit, uint32_t texture)
{
    Gl& g = *m_gl;
    // The selected unit alone changes no drawing; texture calls act on it.
    if (g.activeUnit != unit) {
        g.ActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        g.activeUnit = unit;
    }
    // Units beyond the 32 tracked ones still work; they are simply bound again each time.
    const bool cached = unit >= 0 && static_cast<size_t>(unit) < g.units.size();
    if (cached && g.units[static_cast<size_t>(unit)] == static_cast<int64_t>(texture))
        return;
    // Here a binding that queued quads may sample really changes, so they are drawn first.
    flush();
    g.BindTexture(GL_TEXTURE_2D, texture);
    if (cached)
        g.units[static_cast<size_t>(unit)] = texture;
}

bool CGlDevice::uniformChanges(int location, const float* values, size_t count)
{
    Gl& g = *m_gl;
    // GL gives -1 for a uniform the program does not use. Reporting no change spares the flush and
    // the call.
    if (location < 0)
        return false;
    // Looked up once per program change. Should the map have no entry yet, this adds an empty one.
    if (!g.programUniforms)
        g.programUniforms = &g.uniforms[g.program];
    auto found = std::find_if(g.programUniforms->begin(), g.programUniforms->end(),
                              [location](const Gl::KeptUniform& u) { return u.location == location; });
    if (found == g.programUniforms->end()) {
        g.programUniforms->push_back(Gl::KeptUniform{location, {}});
        // push_back may have moved the list, so the iterator is taken afresh. The new entry holds
        // no values, so a first setting counts as a change.
        found = g.programUniforms->end() - 1;
    }
    std::vector<float>& kept = found->values;
    // Compared as bits: a NaN is kept like any other value.
    if (kept.size() == count && std::equal(values, values + count, kept.begin(), [](float a, float b) {
            return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
        }))
        return false;
    // Queued quads need the old value, and the caller uploads the new one only after this returns.
    flush();
    // Recorded before it is sent: on true the caller must upload these values, or the cache and GL
    // disagree.
    kept.assign(values, values + count);
    return true;
}

void CGlDevice::setBlend(bool enabled, Blend source, Blend destination)
{
    assert(isOwnerThread());
    Gl::BlendState& wanted = m_gl->wantedBlend;
    wanted.enabled = enabled;
    // With blending off the factors are fixed, so two disabled states compare equal whatever was
    // passed and cause no flush.
    wanted.source = enabled ? blendFactor(source) : GL_ONE;
    wanted.destination = enabled ? blendFactor(destination) : GL_ZERO;
}

void CGlDevice::applyBlend()
{
    Gl& g = *m_gl;
    if (g.blendKnown && g.blend == g.wantedBlend)
        return;
    // The queue was filled under the old blending and is drawn with it.
    flush();
    if (!g.wantedBlend.enabled) {
        g.Disable(GL_BLEND);
    } else {
        g.Enable(GL_BLEND);
        // Set again on each change to an enabled state, since disabling leaves GL's factors at
        // whatever they were.
        g.BlendFunc(g.wantedBlend.source, g.wantedBlend.destination);
    }
    g.blend = g.wantedBlend;
    g.blendKnown = true;
}

void CGlDevice::drawQuad(const Vertex* vertices, int targetWidth, int targetHeight, bool flip)
{
    assert(isOwnerThread());
    Gl& g = *m_gl;
    // Without a program nothing can be drawn, and the sizes are divisors below.
    if (!g.program || targetWidth <= 0 || targetHeight <= 0)
        return;
    // -2 means not looked up yet, whereas -1 is an answer: this program has no such uniform.
    if (g.targetLocation == -2) {
        auto found = g.targetLocations.find(g.program);
        if (found == g.targetLocations.end())
            found = g.targetLocations.emplace(g.program, g.GetUniformLocation(g.program, "tolvane_target")).first;
        g.targetLocation = found->second;
    }
    // Pixel x maps to clip 2x/W - 1; rows go down the framebuffer except on
    // the window, where row 0 is at the top of the picture.
    const float target[4] = {2.0f / static_cast<float>(targetWidth),
                             (flip ? -2.0f : 2.0f) / static_cast<float>(targetHeight), flip ? 1.0f : -1.0f, 0.0f};
    // For a target of 800 by 600, x is scaled by 2 / 800 = 0.0025, so 800 spans 2 clip units. With
    // flip, row 0 lands at 1 and row 600 at -1; without it, the other way round. A change of size
    // or direction flushes quads queued under the old mapping.
    if (uniformChanges(g.targetLocation, target, 4))
        g.Uniform4fv(g.targetLocation, 1, target);
    applyBlend();
    // Full at 2048 quads, 8192 corners, the most that fanIndices covers.
    if (g.queue.size() >= QUEUE_QUADS * 4)
        flush();
    // Added last, because each step above may flush, and this quad would then be drawn with state
    // not yet set for it. The corners are copied, so the caller's array may go.
    g.queue.insert(g.queue.end(), vertices, vertices + 4);
}

void CGlDevice::flush()
{
    assert(isOwnerThread());
    Gl& g = *m_gl;
    // Callers flush freely before any change, so an empty queue costs only this test.
    if (g.queue.empty() || !m_open)
        return;
    const GLsizei stride = sizeof(Vertex);
    // The arrays are read straight from the queue's memory. Vertex must therefore begin with eight
    // floats in this order: four of position, then two for each texture coordinate.
    const auto* base = reinterpret_cast<const float*>(g.queue.data());
    g.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, base);
    g.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, base + 4);
    g.VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, base + 6);
    g.EnableVertexAttribArray(0);
    g.EnableVertexAttribArray(1);
    g.EnableVertexAttribArray(2);
    // Four corners become six indices: 3 quads are 12 corners and 18 indices.
    g.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(g.queue.size() / 4 * 6), GL_UNSIGNED_SHORT,
                   fanIndices().data());
    // GL has read the arrays by the time DrawElements returns, so the queue can be emptied. Its
    // memory is kept for the next quads.
    g.queue.clear();
}

void CGlDevice::swapWindow()
{
    assert(isOwnerThread());
    // The last quads must be in the picture before it is shown. Headless, this is all that
    // happens.
    flush();
    if (!m_headless && m_window)
        SDL_GL_SwapWindow(static_cast<SDL_Window*>(m_window));
}

void CGlDevice::finish()
{
    if (m_open) {
        // Finish waits only for commands GL has received, so the queue has to be sent first.
        flush();
        m_gl->Finish();
    }
}

} // namespace tolvane
