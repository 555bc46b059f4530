#version 450
layout(set = 0, binding = 0) uniform sampler2DArray uTexture;
layout(location = 0) in vec3 vTexCoord;
layout(location = 1) in vec4 vColor;
layout(location = 0) out vec4 oColor;
void main() {
  oColor = vColor * texture(uTexture, vec3(vTexCoord.xy, floor(vTexCoord.z + 0.5)));
}
