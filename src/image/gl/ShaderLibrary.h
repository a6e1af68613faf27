#pragma once

#include <string>

namespace tolvane::image::gl {

enum class GlslDialect { desktop330, es300 };

// The first lines of every fragment shader for the dialect.
std::string shaderPrologue(GlslDialect dialect);
// GLSL functions shared by the generated shaders: the blend kernels and the colour formulas.
// They mirror image/ColorMath.cpp line by line; change both together.
const std::string& shaderLibrary();
// The full-screen triangle vertex shader.
std::string vertexShader(GlslDialect dialect);

}  // namespace tolvane::image::gl
