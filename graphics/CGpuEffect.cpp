/*
 * Builds GLSL effects, either the fixed set of blend passes or passes read from effect text, and
 * runs them on a GL device. Both sources produce a list of passes with fragment text; beginPass
 * has compilePass turn one into a program when it is first needed. Values are stored by name in
 * m_floats and m_textures, apart from the programs, so they can be set before compiling and
 * outlive release. bindingsOf links each uniform to its stored value by pointer, and beginPass
 * sends the values to the device.
 */
#include "graphics/CGpuEffect.h"

#include <cctype>
#include <sstream>

namespace tolvane {

namespace {

// The float names have to match those in setCommonFloats; the samplers are reached from
// setCommonTexture through the aliases made in compilePass.
const char* const BUILTIN_DECLARATIONS = R"(uniform sampler2D samplerFore;
uniform sampler2D samplerMask;
uniform sampler2D samplerBack;
uniform float alpha;
uniform vec3 colorMultiply;
uniform float maskTransitionVague;
uniform float maskTransitionStep;
varying vec2 v_texcoord0;
varying vec2 v_texcoord1;
)";

// The families' results; A = ka (1 - fa) + fa. A combined alpha of 0 gives
// transparent black instead of a division by zero.
const char* const FAMILY_BODIES[7] = {
    "    gl_FragColor = fore;\n",
    "    gl_FragColor = vec4(fore.rgb * fore.a, 0.0);\n",
    "    gl_FragColor = vec4(fore.rgb + (1.0 - fore.rgb) * (1.0 - fore.a), 1.0);\n",
    "    vec3 mixed = k.rgb * k.a * (1.0 - fore.a) + fore.rgb * fore.a;\n",
    "    vec3 mixed = clamp(k.rgb + fore.rgb, 0.0, 1.0) * k.a * fore.a + k.rgb * k.a * (1.0 - fore.a) +\n"
    "                 fore.rgb * fore.a * (1.0 - k.a);\n",
    "    vec3 mixed = (1.0 - (1.0 - k.rgb) * (1.0 - fore.rgb)) * k.a * fore.a + k.rgb * k.a * (1.0 - fore.a) +\n"
    "                 fore.rgb * fore.a * (1.0 - k.a);\n",
    "    vec3 mixed = (k.rgb * k.a) * (fore.rgb * fore.a) + k.rgb * k.a * (1.0 - fore.a) +\n"
    "                 fore.rgb * fore.a * (1.0 - k.a);\n",
};

const int BLEND_NUMBERS[7] = {0, 2, 3, 4, 5, 6, 7};

// Mask and alpha settle fore.a, then the colour is inverted, greyed and multiplied, and the
// family's body comes last. The order matters: with a multiplier of 0.5, a channel of 0.2 is
// inverted to 0.8 and ends at 0.4, while multiplying first would give 0.9.
std::string builtinFragment(int family, int mask, bool negative, bool grayscale, bool multiply)
{
    std::ostringstream s;
    s << BUILTIN_DECLARATIONS;
    s << "// blend_" << BLEND_NUMBERS[family] << "_mask_" << mask << "_nega_" << negative << "_gray_" << grayscale
      << "_multiply_" << multiply << "\n";
    s << "void main() {\n    vec4 fore = texture2D(samplerFore, v_texcoord1);\n";
    if (mask == 1)
        s << "    fore.a *= texture2D(samplerMask, v_texcoord1).a;\n";
    // With step 0.5 and vague 0.25, a mask value of 0.25 gives 0.5 / 0.5 = 1, 0.5 gives 0.5 and
    // 0.75 gives 0, so low mask values appear first. The hard edge allows half an 8-bit level for
    // rounding.
    if (mask == 2) {
        // A soft edge of width 0 is a step, not 0 / 0.
        s << "    float m = texture2D(samplerMask, v_texcoord1).a;\n"
             "    float ramp = maskTransitionVague > 0.0\n"
             "        ? clamp((maskTransitionStep + maskTransitionVague - m) / (2.0 * maskTransitionVague), 0.0, 1.0)\n"
             "        : (m <= maskTransitionStep + 0.5 / 255.0 ? 1.0 : 0.0);\n"
             "    fore.a *= ramp;\n";
    }
    s << "    fore.a *= alpha;\n";
    if (negative)
        s << "    fore.rgb = 1.0 - fore.rgb;\n";
    if (grayscale)
        s << "    fore.rgb = vec3(dot(fore.rgb, vec3(0.298912, 0.586611, 0.114478)));\n";
    if (multiply)
        s << "    fore.rgb *= colorMultiply;\n";
    // These families read the background and blend in the shader. mixed is weighted by alpha, and
    // dividing by A undoes that: in family 3, k of 0.6 and fore of 0.3, both at alpha 0.5, give
    // mixed 0.15 + 0.15 and A 0.75, so the result is 0.4.
    if (family >= 3) {
        s << "    vec4 k = texture2D(samplerBack, v_texcoord0);\n";
        s << "    float A = k.a * (1.0 - fore.a) + fore.a;\n";
        s << FAMILY_BODIES[family];
        s << "    gl_FragColor = A > 0.0 ? vec4(mixed / A, A) : vec4(0.0);\n";
    } else {
        s << FAMILY_BODIES[family];
    }
    s << "}\n";
    return s.str();
}

// Words that only effect text for Direct3D 9 carries.
bool looksLikeDirect3D(const std::string& text)
{
    static const char* const words[] = {"compile ps_", "compile vs_", "sampler_state", "PixelShader", "VertexShader",
                                        "float4", "tex2D", ": COLOR", ":COLOR", "TEXCOORD0"};
    for (const char* w : words)
        if (text.find(w) != std::string::npos)
            return true;
    return false;
}

// A cursor over the effect text. It holds a reference, so the string must outlive it. word, take
// and atEnd skip blanks and comments first; block starts right at the cursor and keeps the body as
// written.
class Reader {
public:
    explicit Reader(const std::string& text) : m_text(text) {}

    void skipSpace()
    {
        // Loops because blanks or another comment may follow a comment. m_at can reach the size
        // but not pass it, which keeps compare valid at the end; an unclosed block comment runs to
        // the end.
        for (;;) {
            while (m_at < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_at])))
                ++m_at;
            if (m_text.compare(m_at, 2, "//") == 0) {
                while (m_at < m_text.size() && m_text[m_at] != '\n')
                    ++m_at;
                continue;
            }
            if (m_text.compare(m_at, 2, "/*") == 0) {
                size_t end = m_text.find("*/", m_at + 2);
                m_at = end == std::string::npos ? m_text.size() : end + 2;
                continue;
            }
            return;
        }
    }
    std::string word()
    {
        skipSpace();
        size_t start = m_at;
        while (m_at < m_text.size() &&
               (std::isalnum(static_cast<unsigned char>(m_text[m_at])) || m_text[m_at] == '_'))
            ++m_at;
        return m_text.substr(start, m_at - start);
    }
    bool take(char c)
    {
        skipSpace();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool atEnd()
    {
        skipSpace();
        return m_at >= m_text.size();
    }
    // The text up to the brace that closes the one just taken.
    bool block(std::string& out)
    {
        // Starts at 1 for the brace already taken: in a{b}c} the depth goes 2, 1, 0 and out is
        // a{b}c. Braces inside GLSL comments count too.
        int depth = 1;
        size_t start = m_at;
        for (; m_at < m_text.size(); ++m_at) {
            if (m_text[m_at] == '{')
                ++depth;
            else if (m_text[m_at] == '}' && --depth == 0) {
                out = m_text.substr(start, m_at - start);
                ++m_at;
                return true;
            }
        }
        return false;
    }

private:
    const std::string& m_text;
    size_t m_at = 0;
};

} // namespace

std::unique_ptr<CGpuEffect> CGpuEffect::createBuiltin()
{
    auto effect = std::make_unique<CGpuEffect>();
    for (int family = 0; family < 7; ++family)
        for (int mask = 0; mask < 3; ++mask)
            for (int filters = 0; filters < 8; ++filters) {
                // The pass lands at family * 24 + mask * 8 + filters: family 3, mask 1 and filters
                // 5 is pass 85, with inversion (4) and multiplication (1) on. beginPass selects by
                // this position.
                Pass pass;
                pass.name = "p" + std::to_string(builtinPass(family, mask, filters & 4, filters & 2, filters & 1));
                pass.fragment = builtinFragment(family, mask, filters & 4, filters & 2, filters & 1);
                pass.alphaBlend = family < 3;
                effect->m_passes.push_back(std::move(pass));
            }
    return effect;
}

// Returns an empty string on success, else a message. Past the Direct3D check the old passes are
// dropped without deleting their programs, so a compiled effect has to be released first. After a
// later error, out holds what was read up to then.
std::string CGpuEffect::parse(const std::string& text, CGpuEffect& out)
{
    if (looksLikeDirect3D(text))
        return "Direct3D 9 effect text is not supported: write technique and pass blocks with GLSL fragment bodies.";
    Reader r(text);
    out.m_passes.clear();
    out.m_bindings.clear();
    if (r.word() != "technique")
        return "The effect must begin with a technique.";
    out.m_technique = r.word();
    if (out.m_technique.empty() || !r.take('{'))
        return "A technique needs a name and a block.";
    while (!r.take('}')) {
        if (r.atEnd())
            return "The technique's block is not closed.";
        if (r.word() != "pass")
            return "A technique holds only pass blocks.";
        Pass pass;
        pass.name = r.word();
        if (!r.take('{'))
            return "A pass needs a block.";
        while (!r.take('}')) {
            if (r.atEnd())
                return "The pass's block is not closed.";
            std::string key = r.word();
            if (key == "blend") {
                std::string value = r.word();
                if (value != "on" && value != "off")
                    return "blend is on or off.";
                pass.alphaBlend = value == "on";
                r.take(';');
            } else if (key == "fragment") {
                if (!r.take('{') || !r.block(pass.fragment))
                    return "A fragment body must be a closed block.";
                pass.fragment = "varying vec2 v_texcoord0;\nvarying vec2 v_texcoord1;\n" + pass.fragment;
            } else {
                return "Unknown pass statement: " + key;
            }
        }
        if (pass.fragment.empty())
            return "The pass " + pass.name + " has no fragment body.";
        out.m_passes.push_back(std::move(pass));
    }
    if (!r.atEnd())
        return "Text after the technique.";
    if (out.m_passes.empty())
        return "The technique has no pass.";
    return std::string();
}

// With tolvane_target.x at 2 / 640, position 319.5 becomes 320 and lands at clip 0. The y and z
// parts together pick the vertical direction: a negative y with z at 1 puts row 0 at the top.
std::string CGpuEffect::vertexSource(CGlDevice::Api api)
{
    // Positions come a half pixel up and left of the pixel centres, as
    // layers compute them; the shift is undone here.
    return CGlDevice::prelude(api, false) + R"(attribute vec4 a_position;
attribute vec2 a_texcoord0;
attribute vec2 a_texcoord1;
uniform vec4 tolvane_target;
varying vec2 v_texcoord0;
varying vec2 v_texcoord1;
void main() {
    vec2 p = a_position.xy + 0.5;
    gl_Position = vec4(p.x * tolvane_target.x - 1.0, p.y * tolvane_target.y + tolvane_target.z, 0.0, 1.0);
    v_texcoord0 = a_texcoord0;
    v_texcoord1 = a_texcoord1;
}
)";
}

std::string CGpuEffect::fragmentSource(CGlDevice::Api api, size_t pass) const
{
    return CGlDevice::prelude(api, true) + m_passes[pass].fragment;
}

// True on failure. A pass that has a program returns at once; a failed one is compiled again on
// each direct call, which is why beginPass looks at failed first.
bool CGpuEffect::compilePass(CGlDevice& device, size_t index, std::string& error)
{
    if (index >= m_passes.size()) {
        error = "no such pass";
        return true;
    }
    Pass& pass = m_passes[index];
    if (pass.program)
        return false;
    pass.program = device.createProgram(vertexSource(device.getApi()), fragmentSource(device.getApi(), index), error);
    pass.failed = pass.program == 0;
    // These pointers matched the previous program's uniforms; emptying the list makes bindingsOf
    // build it anew.
    if (index < m_bindings.size())
        m_bindings[index].clear();
    if (pass.program) {
        pass.uniforms = device.getUniforms(pass.program);
        pass.textureAliases.clear();
        // One entry per uniform, so both lists share an index. samplerFore gets the alias
        // textureFore; a uniform without such a name gets an empty string.
        for (const CGlDevice::Uniform& u : pass.uniforms)
            pass.textureAliases.push_back(u.kind == CGlDevice::UniformKind::SAMPLER && u.name.rfind("sampler", 0) == 0
                                              ? "texture" + u.name.substr(7)
                                              : std::string());
    }
    return pass.failed;
}

bool CGpuEffect::compileAll(CGlDevice& device, std::string& error)
{
    for (size_t i = 0; i < m_passes.size(); ++i)
        if (compilePass(device, i, error))
            return true;
    return false;
}

void CGpuEffect::release(CGlDevice& device)
{
    for (Pass& pass : m_passes)
        device.deleteProgram(pass.program);
    forget();
}

// Makes no device call, so it also serves when the programs went with their context. Clearing
// failed lets each pass try to compile again.
void CGpuEffect::forget()
{
    m_bindings.clear();
    for (Pass& pass : m_passes) {
        pass.program = 0;
        pass.uniforms.clear();
        pass.textureAliases.clear();
        pass.failed = false;
    }
}

void CGpuEffect::setFloats(std::string_view name, const float* values, size_t count)
{
    auto found = m_floats.find(name);
    if (found == m_floats.end())
        found = m_floats.emplace(std::string(name), std::vector<float>()).first;
    // The vector is refilled in place because bindings and m_commonFloats may point at it.
    found->second.assign(values, values + count);
}

void CGpuEffect::setTexture(std::string_view name, uint32_t texture)
{
    auto found = m_textures.find(name);
    if (found == m_textures.end())
        found = m_textures.emplace(std::string(name), TextureSlot()).first;
    found->second = TextureSlot{texture, true};
}

// Keeps the entry's pointer after the first lookup, so later calls skip the search by name. names
// must follow the order of the enumeration.
void CGpuEffect::setCommonFloats(CommonFloats which, const float* values, size_t count)
{
    static const char* const names[COMMON_FLOAT_COUNT] = {"alpha", "maskTransitionVague", "maskTransitionStep",
                                                          "colorMultiply"};
    std::vector<float>*& entry = m_commonFloats[which];
    if (!entry)
        entry = &m_floats.try_emplace(names[which]).first->second;
    entry->assign(values, values + count);
}

void CGpuEffect::setCommonTexture(CommonTexture which, uint32_t texture)
{
    static const char* const names[COMMON_TEXTURE_COUNT] = {"textureFore", "textureMask", "textureBack"};
    TextureSlot*& entry = m_commonTextures[which];
    if (!entry)
        entry = &m_textures.try_emplace(names[which]).first->second;
    *entry = TextureSlot{texture, true};
}

void CGpuEffect::clearTextures()
{
    // Slots are reset and not erased, since bindings and m_commonTextures point into the map.
    for (auto& [name, slot] : m_textures)
        slot = TextureSlot();
}

const std::vector<CGpuEffect::Binding>& CGpuEffect::bindingsOf(size_t index)
{
    if (m_bindings.size() < m_passes.size())
        m_bindings.resize(m_passes.size());
    std::vector<Binding>& bindings = m_bindings[index];
    const Pass& pass = m_passes[index];
    if (bindings.size() == pass.uniforms.size())
        return bindings;
    bindings.assign(pass.uniforms.size(), Binding());
    for (size_t i = 0; i < pass.uniforms.size(); ++i) {
        const CGlDevice::Uniform& u = pass.uniforms[i];
        Binding& b = bindings[i];
        if (u.kind != CGlDevice::UniformKind::SAMPLER) {
            // A name not set yet gets an empty entry, so a later setFloats fills the very vector
            // bound here.
            b.floats = &m_floats.try_emplace(u.name).first->second;
            continue;
        }
        b.texture = &m_textures.try_emplace(u.name).first->second;
        if (!pass.textureAliases[i].empty())
            b.alias = &m_textures.try_emplace(pass.textureAliases[i]).first->second;
    }
    return bindings;
}

bool CGpuEffect::beginPass(CGlDevice& device, size_t index)
{
    std::string error;
    // Checking failed keeps a broken pass from being compiled on each use; the message of a first
    // failure is dropped here.
    if (index >= m_passes.size() || m_passes[index].failed || compilePass(device, index, error))
        return true;
    Pass& pass = m_passes[index];
    device.useProgram(pass.program);
    const std::vector<Binding>& bindings = bindingsOf(index);
    int unit = 0;
    for (size_t i = 0; i < pass.uniforms.size(); ++i) {
        const CGlDevice::Uniform& u = pass.uniforms[i];
        const Binding& b = bindings[i];
        if (u.kind == CGlDevice::UniformKind::SAMPLER) {
            // The uniform's own name wins over its alias. A sampler with neither set is given
            // texture 0 but still takes up a unit.
            const TextureSlot* found = b.texture->set ? b.texture : b.alias && b.alias->set ? b.alias : nullptr;
            device.setSampler(u, unit++, found ? found->texture : 0);
            continue;
        }
        if (!b.floats->empty())
            device.setUniform(u, b.floats->data(), b.floats->size());
    }
    // Blending is off after this call, so a caller that wants it has to enable it afterwards.
    device.setBlend(false, CGlDevice::BLEND_ONE, CGlDevice::BLEND_ZERO);
    return false;
}

} // namespace tolvane
