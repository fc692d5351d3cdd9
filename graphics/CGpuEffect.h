#pragma once

#include "platform/CGlDevice.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// A technique of passes, each a GLSL fragment body behind the shared vertex
// shader. Parameters are kept by name and handed at each pass to the
// uniforms the compiled program reports: a texture "textureX" feeds the
// sampler "samplerX" as well as a sampler of its own name. Programs are
// compiled on first use, or all at once with compileAll.
//
// Effect text:
//   technique technique0 {
//     pass p0 { blend on; fragment { ...GLSL... } }
//   }
// where the fragment body sees v_texcoord0 and v_texcoord1 and declares
// its own uniforms; "blend on" keeps the layer's fixed blend.
class CGpuEffect {
public:
    struct Pass {
        std::string name;
        std::string fragment;
        bool alphaBlend = true;
        uint32_t program = 0;
        std::vector<CGlDevice::Uniform> uniforms;
        // Per uniform: the texture name a sampler "samplerX" also takes
        // ("textureX"), empty for any other.
        std::vector<std::string> textureAliases;
        bool failed = false;
    };

    CGpuEffect() = default;
    // Holds places inside its own parameters: never copied.
    CGpuEffect(const CGpuEffect&) = delete;
    CGpuEffect& operator=(const CGpuEffect&) = delete;

    // The built-in effect: one pass per blend family, mask kind and filter
    // combination, all from one template.
    static std::unique_ptr<CGpuEffect> createBuiltin();
    // Pass index of the built-in effect.
    static int builtinPass(int family, int mask, bool negative, bool grayscale, bool multiply)
    {
        return 24 * family + 8 * mask + 4 * (negative ? 1 : 0) + 2 * (grayscale ? 1 : 0) + (multiply ? 1 : 0);
    }
    // Reads effect text; the error text, empty on success.
    static std::string parse(const std::string& text, CGpuEffect& out);

    static std::string vertexSource(CGlDevice::Api api);
    std::string fragmentSource(CGlDevice::Api api, size_t pass) const;

    size_t getPassCount() const { return m_passes.size(); }
    const Pass& getPass(size_t index) const { return m_passes[index]; }
    const std::string& getTechnique() const { return m_technique; }
    // True on failure with the GL info log in error.
    bool compilePass(CGlDevice& device, size_t pass, std::string& error);
    bool compileAll(CGlDevice& device, std::string& error);
    // Deletes the programs (the context still exists).
    void release(CGlDevice& device);
    // The context is gone with its programs.
    void forget();

    // Set per draw: the values are kept in place, no key is built.
    void setFloats(std::string_view name, const float* values, size_t count);
    void setFloats(std::string_view name, std::initializer_list<float> values)
    {
        setFloats(name, values.begin(), values.size());
    }
    void setFloats(std::string_view name, const std::vector<float>& values)
    {
        setFloats(name, values.data(), values.size());
    }
    void setTexture(std::string_view name, uint32_t texture);
    void clearTextures();
    // The parameters every layer draw gives, by place instead of by name:
    // the same as setFloats and setTexture with the names of the built-in
    // passes ("alpha", "maskTransitionVague", "maskTransitionStep",
    // "colorMultiply"; "textureFore", "textureMask", "textureBack").
    enum CommonFloats { ALPHA, MASK_VAGUE, MASK_STEP, COLOR_MULTIPLY, COMMON_FLOAT_COUNT };
    enum CommonTexture { FORE, MASK, BACK, COMMON_TEXTURE_COUNT };
    void setCommonFloats(CommonFloats which, const float* values, size_t count);
    void setCommonTexture(CommonTexture which, uint32_t texture);
    // Compiles when needed, makes the pass current and sets its uniforms;
    // true when the pass cannot be used.
    bool beginPass(CGlDevice& device, size_t pass);

private:
    std::string m_technique = "technique0";
    std::vector<Pass> m_passes;
    struct TextureSlot {
        uint32_t texture = 0;
        bool set = false;
    };
    // Cleared textures keep their slots, unset: the names stay allocated.
    // Where each uniform of a compiled pass takes its value from: the
    // parameters' entries, looked up by name once instead of at every draw
    // (entries of the maps stay in place; an empty or unset one is a value
    // not given).
    struct Binding {
        const std::vector<float>* floats = nullptr;
        const TextureSlot* texture = nullptr;
        const TextureSlot* alias = nullptr;
    };
    const std::vector<Binding>& bindingsOf(size_t pass);

    std::map<std::string, std::vector<float>, std::less<>> m_floats;
    std::map<std::string, TextureSlot, std::less<>> m_textures;
    // Per pass; empty until its first use after a compile.
    std::vector<std::vector<Binding>> m_bindings;
    // The common parameters' entries, found at first use.
    std::vector<float>* m_commonFloats[COMMON_FLOAT_COUNT] = {};
    TextureSlot* m_commonTextures[COMMON_TEXTURE_COUNT] = {};
};

} // namespace tolvane
