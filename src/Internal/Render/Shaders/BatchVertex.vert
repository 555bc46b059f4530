#version 450
layout(push_constant) uniform PushConstants {
  mat4 uProjection;
  mat4 uModelView;
} pc;
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec3 aTexCoord;
layout(location = 2) in vec4 aColor;
layout(location = 0) out vec3 vTexCoord;
layout(location = 1) out vec4 vColor;
void main() {
  gl_Position = pc.uProjection * pc.uModelView * vec4(aPosition, 0.0, 1.0);
  vTexCoord = aTexCoord;
  vColor = aColor;
}
