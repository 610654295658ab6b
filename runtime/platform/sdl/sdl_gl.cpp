// The graphics processor through OpenGL 3.3 core on the SDL window: the back
// screen is a framebuffer object (colour texture and 16-bit depth), drawing
// is batched triangles through one shader that reproduces the software
// renderer's integer weights, and presentation blits the back screen into
// the window.
#include <epoxy/gl.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/platform/sdl/sdl_fit.h"
#include "runtime/platform/sdl/sdl_internal.h"
#include "runtime/platform/tables.h"

namespace qx {

// The graphics processor's handle for a texture: its OpenGL name with the size and format it was
// made with. Format kGpuTextureR8 is stored as one red byte per texel; any other format is stored
// as four bytes, uploaded as BGRA.
struct PlatformTexture {
  GLuint id;
  int width, height, format;
};

namespace {

// The one device, held in g_gl. A non-null context means Init succeeded; Shutdown wipes the whole
// struct with memset, so every name, pointer and flag is 0 afterwards. last and lastValid cache
// the state ApplyState last set up, and every call that rebinds textures, framebuffers or the
// scissor outside ApplyState clears lastValid so the next draw sets everything again.
struct GlDevice {
  SDL_GLContext context;
  SDL_Window* window;
  int width, height;
  GLuint fbo, colour, depth;
  GLuint presentFbo, presentColour;  // top-down pixels shown instead of the back screen
  GLuint workFbo, workColour;         // target of the timed copies
  // Main-memory copy of the back screen for CopyScreen, width * height * 4 bytes, allocated on
  // first use and freed by Shutdown.
  void* workPixels;
  GLuint program, vao, vbo;
  // Uniform locations read by BuildProgram after linking; -1 where the linker dropped a uniform,
  // which glUniform then ignores.
  GLint uTarget, uUseTex, uUseMask, uAlphaMode, uDiscard, uParam, uBlend;
  PlatformGpuState last;
  bool lastValid;
  PlatformGpuInfo info;
  // -1 for adaptive sync, 1 for plain sync, 0 when the driver took neither.
  int swapInterval;
  bool robust;  // the driver reports resets
  // Sticky: once a reset is seen it stays true until Shutdown clears the device.
  bool lost;
};

// Zero-initialised as a global, so before Init every check on context fails and each entry point
// returns at once.
GlDevice g_gl;

// Driver debug messages waiting for the runtime's log (QUARNEX_GL_DEBUG=1).
// The callback is synchronous, so it runs on the thread that drew.
constexpr int kMessages = 16;
// A ring of 16 messages: g_messageHead is the oldest and g_messageCount how many wait. snprintf
// cuts each one to 255 characters plus its terminator.
char g_messages[kMessages][256];
int g_messageHead, g_messageCount;

// Appends after the newest message. With head 14 and count 3 the message goes to slot (14 + 3) %
// 16 = 1. Notifications are dropped, and so is every message that arrives while all 16 slots are
// full.
void APIENTRY DebugMessage(GLenum, GLenum type, GLuint id, GLenum severity, GLsizei, const GLchar* message,
                           const void*) {
  if (severity == GL_DEBUG_SEVERITY_NOTIFICATION) return;
  if (g_messageCount == kMessages) return;  // the log is behind; keep the first ones
  int at = (g_messageHead + g_messageCount) % kMessages;
  snprintf(g_messages[at], sizeof(g_messages[at]), "type 0x%x id %u: %s", static_cast<unsigned>(type),
           static_cast<unsigned>(id), message ? message : "");
  ++g_messageCount;
}

// Debugging is on only when the variable is exactly "1"; any other value, or none, leaves it off.
bool DebugRequested() {
  const char* v = getenv("QUARNEX_GL_DEBUG");
  return v && strcmp(v, "1") == 0;
}

// Errors left by earlier calls must not be taken for the next call's.
void DrainErrors() {
  // At most 16 reads, so the loop ends even if errors keep being reported.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// Positions are in back-screen pixels. x = 0 maps to -1 and x = width to +1, so with width 640, x
// = 320 lands at 0. y is not flipped; Present flips the picture when it blits to the window. The
// mapping attributes are integers passed flat, so every pixel of a triangle sees its vertex's
// exact values.
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec2 aMaskUv;
layout(location = 3) in vec3 aColour;
layout(location = 4) in ivec4 aMapA;
layout(location = 5) in ivec4 aMapB;
layout(location = 6) in ivec4 aMapC;
layout(location = 7) in ivec4 aMapD;
uniform vec2 uTarget;
out vec2 vUv;
out vec2 vMaskUv;
flat out vec3 vColour;
flat out ivec4 vMapA, vMapB, vMapC, vMapD;
void main() {
  // Row y of the framebuffer is screen row y, so read-back is top-down.
  gl_Position = vec4(aPos.x * 2.0 / uTarget.x - 1.0, aPos.y * 2.0 / uTarget.y - 1.0, 0.0, 1.0);
  vUv = aUv;
  vMaskUv = aMaskUv;
  vColour = aColour;
  vMapA = aMapA;
  vMapB = aMapB;
  vMapC = aMapC;
  vMapD = aMapD;
}
)";

// Every value is handled as a byte so that brightness, parameter, alpha and
// mask weights come out as the software renderer computes them. With EXACT
// the target's pixel is read here and the whole blend is the software
// renderer's integer arithmetic, truncations included; without it the blend
// stage mixes, with its own rounding.
const char* kFragmentShader = R"(
in vec2 vUv;
in vec2 vMaskUv;
flat in vec3 vColour;
flat in ivec4 vMapA, vMapB, vMapC, vMapD;
uniform sampler2D uTex;
uniform sampler2D uMask;
uniform sampler2D uTable;
uniform int uUseTex, uUseMask, uAlphaMode, uDiscard, uParam, uBlend;
#ifdef EXACT
inout vec4 oColour;
#else
out vec4 oColour;
#endif
uint Byte(float v) { return uint(v * 255.0 + 0.5); }
vec4 Texel(sampler2D t, ivec2 at) {
  ivec2 size = textureSize(t, 0);
  return texelFetch(t, clamp(at, ivec2(0), size - 1), 0);
}
// d + floor((s - d) * w / 2^sh) in wrapping 32-bit arithmetic, as on the main processor.
uvec3 Mix(uvec3 d, uvec3 s, uint w, int sh) { return ((d << sh) + (s - d) * w) >> sh; }
void main() {
  ivec2 at, maskAt;
  if (vMapC.x != 0) {
    // The software mapping: start and steps in 18 fraction bits, per pixel.
    int i = int(gl_FragCoord.x) - vMapB.z, j = int(gl_FragCoord.y) - vMapB.w;
    int sx = vMapA.x + j * vMapB.x + i * vMapA.z;
    int sy = vMapA.y + j * vMapB.y + i * vMapA.w;
    if (sx < 0 || sx >= vMapC.x || sy < 0 || sy >= vMapC.y) discard;
    ivec2 c = ivec2(sx >> 18, sy >> 18);
    at = c + vMapC.zw;
    if (uUseTex != 0 && (any(lessThan(at, ivec2(0))) || any(greaterThanEqual(at, textureSize(uTex, 0))))) discard;
    maskAt = c + vMapD.xy;
  } else {
    at = ivec2(floor(vUv));
    maskAt = ivec2(floor(vMaskUv));
  }
  uvec3 s;
  uint a = 255u;
  bool useA = false;
  if (uUseTex != 0) {
    vec4 t = Texel(uTex, at);
    a = Byte(t.a);
    if (uDiscard != 0 && a == 0u) discard;
    useA = (uAlphaMode == 1 && a < 255u) || uAlphaMode == 2;
    s = uvec3(vColour) * uvec3(Byte(t.r), Byte(t.g), Byte(t.b)) / 255u;
  } else {
    s = uvec3(vColour);
  }
  bool useM = uUseMask != 0;
  uint m = 1u;
  if (useM) m = Byte(texelFetch(uTable, ivec2(int(Byte(Texel(uMask, maskAt).r)), 0), 0).r);
  uint wam = (useA ? a : 1u) * m;
  int n = (useA ? 1 : 0) + (useM ? 1 : 0);
  // Text: its level (a sixteenth each) times the strength.
  uint level = a == 255u ? 16u : a / 16u;
  uint gw = level * 16u * uint(max(uParam, 0)) / 255u;
#ifdef EXACT
  uvec3 d = uvec3(Byte(oColour.r), Byte(oColour.g), Byte(oColour.b));
  uvec3 o;
  if (uBlend == 0) {
    bool useP = uParam < 256;
    int k = n + (useP ? 1 : 0);
    o = k == 0 ? s : Mix(d, s, (useP ? uint(uParam) : 1u) * wam, 8 * k);
  } else if (uBlend == 3) {
    uvec3 t = (d * s) >> 8;
    o = n == 0 ? t : Mix(d, t, wam, 8 * n);
  } else if (uBlend == 4) {
    o = (s >> 1) + (d >> 1);
  } else if (uBlend == 5) {
    o = gw >= 256u ? s : Mix(d, s, gw, 8);
  } else {
    uvec3 v = uint(min(uParam, 255)) * s / 255u;
    if (n > 0) v = (v * wam) >> (8 * n);
    o = uBlend == 1 ? min(d + v, uvec3(255u)) : d - min(d, v);
  }
  oColour = vec4(vec3(o) / 255.0, oColour.a);
#else
  float w = float(wam) / (n == 2 ? 65536.0 : n == 1 ? 256.0 : 1.0);
  vec3 sf = vec3(s);
  if (uBlend == 0 || uBlend == 4 || uBlend == 5) {
    if (uBlend == 4) w = 0.5;
    else if (uBlend == 5) w = min(float(gw), 256.0) / 256.0;
    else if (uParam < 256) w *= float(uParam) / 256.0;
    oColour = vec4(sf / 255.0, w);
  } else if (uBlend == 3) {
    // d * s / 256, weighted towards d by alpha and mask like the mix.
    oColour = vec4(mix(vec3(1.0), sf / 256.0, w), 1.0);
  } else {
    vec3 v = floor((float(min(uParam, 255)) * sf + 0.5) / 255.0);
    if (w < 1.0) v = floor(v * w);
    oColour = vec4(v / 255.0, 1.0);
  }
#endif
}
)";

// Compiles the two strings as one source, so a #version and extension header can go in front of a
// shared body; the vertex shader carries its own #version and passes an empty second part. On
// failure it prints the driver's log and returns 0, which callers must test for.
GLuint Compile(GLenum type, const char* source, const char* more = "") {
  GLuint shader = glCreateShader(type);
  const char* parts[2] = {source, more};
  glShaderSource(shader, 2, parts, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024];
    glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    fprintf(stderr, "GL shader: %s\n", log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// With exact, the header requires framebuffer fetch and defines EXACT, so the fragment shader
// reads the target pixel and does the whole blend itself. Shaders are deleted right after linking
// because the program keeps what it needs. On a failed link the program name goes back to 0, so
// Init can try again without EXACT. The program is left in use, which Init relies on when it sets
// uTarget.
bool BuildProgram(bool exact) {
  GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader);
  const char* head = exact ? "#version 330 core\n#extension GL_EXT_shader_framebuffer_fetch : require\n#define EXACT 1\n"
                           : "#version 330 core\n";
  GLuint fs = Compile(GL_FRAGMENT_SHADER, head, kFragmentShader);
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return false;
  }
  g_gl.program = glCreateProgram();
  glAttachShader(g_gl.program, vs);
  glAttachShader(g_gl.program, fs);
  glLinkProgram(g_gl.program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(g_gl.program, GL_LINK_STATUS, &ok);
  if (!ok) {
    glDeleteProgram(g_gl.program);
    g_gl.program = 0;
    return false;
  }
  glUseProgram(g_gl.program);
  // Fixed units 0, 1 and 2 for picture, mask and mask table; ApplyState binds the textures to
  // these same units.
  glUniform1i(glGetUniformLocation(g_gl.program, "uTex"), 0);
  glUniform1i(glGetUniformLocation(g_gl.program, "uMask"), 1);
  glUniform1i(glGetUniformLocation(g_gl.program, "uTable"), 2);
  g_gl.uTarget = glGetUniformLocation(g_gl.program, "uTarget");
  g_gl.uUseTex = glGetUniformLocation(g_gl.program, "uUseTex");
  g_gl.uUseMask = glGetUniformLocation(g_gl.program, "uUseMask");
  g_gl.uAlphaMode = glGetUniformLocation(g_gl.program, "uAlphaMode");
  g_gl.uDiscard = glGetUniformLocation(g_gl.program, "uDiscard");
  g_gl.uParam = glGetUniformLocation(g_gl.program, "uParam");
  g_gl.uBlend = glGetUniformLocation(g_gl.program, "uBlend");
  return true;
}

// Allocates storage without contents. Nearest filtering, clamping and a single level make the
// texture complete without mipmaps and make texelFetch return stored bytes unchanged. The new
// texture is left bound on the active unit.
GLuint MakeTexture(int width, int height, GLenum internal, GLenum format) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  return id;
}

// Checked by nearly every entry point, so calls made on a thread where the context is not current
// do nothing.
bool Current() { return g_gl.context && SDL_GL_GetCurrentContext() == g_gl.context; }

// GL objects are deleted one by one only while the context is current; either way the context
// itself is destroyed. Afterwards the device and the message ring are zeroed, so a second call
// returns at once.
void Shutdown() {
  if (!g_gl.context) return;
  if (Current()) {
    if (g_gl.vbo) glDeleteBuffers(1, &g_gl.vbo);
    if (g_gl.vao) glDeleteVertexArrays(1, &g_gl.vao);
    if (g_gl.program) glDeleteProgram(g_gl.program);
    if (g_gl.fbo) glDeleteFramebuffers(1, &g_gl.fbo);
    if (g_gl.presentFbo) glDeleteFramebuffers(1, &g_gl.presentFbo);
    if (g_gl.workFbo) glDeleteFramebuffers(1, &g_gl.workFbo);
    if (g_gl.workColour) glDeleteTextures(1, &g_gl.workColour);
    if (g_gl.colour) glDeleteTextures(1, &g_gl.colour);
    if (g_gl.presentColour) glDeleteTextures(1, &g_gl.presentColour);
    if (g_gl.depth) glDeleteRenderbuffers(1, &g_gl.depth);
  }
  free(g_gl.workPixels);
  SDL_GL_MakeCurrent(g_gl.window, nullptr);
  SDL_GL_DeleteContext(g_gl.context);
  memset(&g_gl, 0, sizeof(g_gl));
  g_messageHead = g_messageCount = 0;
}

// Matches the renderer string against the names of Mesa's rasterisers that run on the main
// processor.
bool SoftwareRenderer(const char* name) {
  return strstr(name, "llvmpipe") || strstr(name, "softpipe") || strstr(name, "swrast");
}

// A core 3.3 context, robust (resets reported) where the driver offers it.
SDL_GLContext CreateContext(SDL_Window* window) {
  // Robust access with lose-context reset notification is asked for first. If no context results,
  // creation is tried again without it, keeping the debug flag. Both attributes are then set back
  // to defaults so later SDL context creation does not inherit them. The window's own framebuffer
  // gets no depth because depth lives in the back screen's framebuffer object.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  const int debug = DebugRequested() ? SDL_GL_CONTEXT_DEBUG_FLAG : 0;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG | debug);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, debug);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
    context = SDL_GL_CreateContext(window);
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
  return context;
}

// Builds the device in order: context, renderer check, debug output, robustness, swap interval,
// back screen, program, vertex layout, first clear. Any earlier device is torn down first. It
// returns 0 on success; on every failure it calls Shutdown and returns -1, so a failed Init never
// leaves a half-built device.
int Init(int width, int height, int acceptSoftware) {
  Shutdown();
  SDL_Window* window = SdlMainWindow();
  if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) || width <= 0 || height <= 0) return -1;
  SDL_GLContext context = CreateContext(window);
  if (!context) return -1;
  g_gl.context = context;
  g_gl.window = window;
  g_gl.width = width;
  g_gl.height = height;
  // epoxy reports versions as major * 10 + minor, so 33 is OpenGL 3.3.
  if (SDL_GL_MakeCurrent(window, context) != 0 || epoxy_gl_version() < 33) {
    Shutdown();
    return -1;
  }
  // The renderer's name first: a rasteriser on the main processor that is
  // not wanted is given up before anything else is built.
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  snprintf(g_gl.info.renderer, sizeof(g_gl.info.renderer), "%s", renderer ? renderer : "");
  g_gl.info.softwareRasteriser = SoftwareRenderer(g_gl.info.renderer) ? 1 : 0;
  if (g_gl.info.softwareRasteriser && !acceptSoftware) {
    Shutdown();
    return -1;
  }
  // Synchronous output is needed so DebugMessage runs on the drawing thread, beside the ring it
  // fills without a lock.
  if (DebugRequested() && epoxy_has_gl_extension("GL_KHR_debug")) {
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(DebugMessage, nullptr);
  }
  GLint flags = 0;
  glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
  // ContextLost polls the reset status only when this is true; otherwise it never reports a loss.
  g_gl.robust = epoxy_has_gl_extension("GL_ARB_robustness") &&
                ((flags & GL_CONTEXT_FLAG_ROBUST_ACCESS_BIT_ARB) != 0 || epoxy_gl_version() >= 45);
  // Presentation waits for the display's refresh: adaptive where offered
  // (a late frame is shown at once instead of waiting a whole refresh).
  g_gl.swapInterval = SDL_GL_SetSwapInterval(-1) == 0 ? -1 : SDL_GL_SetSwapInterval(1) == 0 ? 1 : 0;
  // minTextureSide stays 0: there is no smallest texture in OpenGL.
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  g_gl.info.maxTextureSide = maxSide;
  g_gl.info.minTextureSide = 0;  // OpenGL has no smallest texture

  // The back screen's colour. It is BGRA bytes, the layout ReadBack and WriteBack use with the
  // runtime's pixels.
  g_gl.colour = MakeTexture(width, height, GL_RGBA8, GL_BGRA);
  glGenRenderbuffers(1, &g_gl.depth);
  glBindRenderbuffer(GL_RENDERBUFFER, g_gl.depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
  glGenFramebuffers(1, &g_gl.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, g_gl.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g_gl.colour, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, g_gl.depth);
  // A failure here is acted on at the later check, together with the program's.
  bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // Blending in the shader needs the target's pixel there, in draw order
  // (QUARNEX_GL_EXACT=0 keeps the blend stage, to compare).
  const char* exactSetting = getenv("QUARNEX_GL_EXACT");
  // Exact blending is on unless QUARNEX_GL_EXACT is exactly "0", and only where the extension
  // exists.
  const bool wantExact = !(exactSetting && strcmp(exactSetting, "0") == 0) &&
                         epoxy_has_gl_extension("GL_EXT_shader_framebuffer_fetch");
  // If the exact program fails to build, exactBlending stays 0 and the check below builds the
  // blend-stage program instead.
  g_gl.info.exactBlending = wantExact && BuildProgram(true) ? 1 : 0;
  if (!complete || (!g_gl.info.exactBlending && !BuildProgram(false))) {
    Shutdown();
    return -1;
  }
  // The attribute locations match the vertex shader's layout. The 16 integers of map become four
  // ivec4 attributes, 16 bytes apart. glVertexAttribIPointer keeps them as integers instead of
  // turning them into floats.
  glGenVertexArrays(1, &g_gl.vao);
  glBindVertexArray(g_gl.vao);
  glGenBuffers(1, &g_gl.vbo);
  glBindBuffer(GL_ARRAY_BUFFER, g_gl.vbo);
  const GLsizei stride = sizeof(PlatformGpuVertex);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(PlatformGpuVertex, x)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(PlatformGpuVertex, u)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(PlatformGpuVertex, mu)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(PlatformGpuVertex, r)));
  for (GLuint i = 0; i < 4; ++i) {
    glEnableVertexAttribArray(4 + i);
    glVertexAttribIPointer(4 + i, 4, GL_INT, stride,
                           reinterpret_cast<void*>(offsetof(PlatformGpuVertex, map) + i * 4 * sizeof(int32_t)));
  }
  // Set once, since the back screen's size is fixed until the next Init; the program is still
  // current from BuildProgram.
  glUniform2f(g_gl.uTarget, static_cast<float>(width), static_cast<float>(height));
  // Byte alignment lets rows of any width move without padding, such as an R8 texture 3 texels
  // wide.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // The depth buffer is attached but never tested; Clear still resets it.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glViewport(0, 0, width, height);
  // The back screen starts black, not with what video memory held.
  glBindFramebuffer(GL_FRAMEBUFFER, g_gl.fbo);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Picks up any error left by the whole setup above, not only by the clear.
  if (glGetError() != GL_NO_ERROR) {
    Shutdown();
    return -1;
  }
  return 0;
}

int Ready() { return Current() ? 1 : 0; }

void GetInfo(PlatformGpuInfo* out) { *out = g_gl.info; }

// Errors are drained first so that glGetError afterwards reports only this allocation. MakeTexture
// rebinds unit 0, which the cached state assumed held the last picture, so lastValid is cleared.
PlatformTexture* CreateTexture(int width, int height, int format) {
  if (!Current() || width <= 0 || height <= 0) return nullptr;
  DrainErrors();
  PlatformTexture* t = new PlatformTexture;
  t->width = width;
  t->height = height;
  t->format = format;
  t->id = format == kGpuTextureR8 ? MakeTexture(width, height, GL_R8, GL_RED)
                                  : MakeTexture(width, height, GL_RGBA8, GL_BGRA);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &t->id);
    delete t;
    return nullptr;
  }
  g_gl.lastValid = false;
  return t;
}

// Without a current context only the handle is freed and the GL name is left alone. The cache is
// cleared because it compares texture pointers by value, and a later texture could get the same
// address.
void DestroyTexture(PlatformTexture* texture) {
  if (!texture) return;
  if (Current()) glDeleteTextures(1, &texture->id);
  g_gl.lastValid = false;
  delete texture;
}

// pitch is in bytes, while GL's row length is in pixels. For R8 one byte is one pixel; for BGRA a
// pitch of 2560 gives 640 pixels. The row length goes back to 0 so other uploads use tight rows. x
// and y are not checked here: a rectangle outside the texture shows up as a GL error and -1.
int UpdateTexture(PlatformTexture* texture, int x, int y, int width, int height, const void* pixels, int pitch) {
  if (!Current() || !texture || width <= 0 || height <= 0) return -1;
  DrainErrors();
  const bool r8 = texture->format == kGpuTextureR8;
  glBindTexture(GL_TEXTURE_2D, texture->id);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, r8 ? pitch : pitch / 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, r8 ? GL_RED : GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  g_gl.lastValid = false;
  return glGetError() == GL_NO_ERROR ? 0 : -1;
}

// Returns without GL calls when the state matches, byte for byte, the last one applied. Because
// the vertex shader keeps screen row y as framebuffer row y, the clip's top can go straight to
// glScissor. The mask is used only when both mask and table are given. With exact blending the
// shader writes the final colour, so the blend stage is off.
void ApplyState(const PlatformGpuState& s) {
  if (g_gl.lastValid && memcmp(&g_gl.last, &s, sizeof(s)) == 0) return;
  glUseProgram(g_gl.program);
  glBindVertexArray(g_gl.vao);
  glBindFramebuffer(GL_FRAMEBUFFER, g_gl.fbo);
  glViewport(0, 0, g_gl.width, g_gl.height);
  glEnable(GL_SCISSOR_TEST);
  glScissor(s.clipLeft, s.clipTop, s.clipRight - s.clipLeft, s.clipBottom - s.clipTop);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s.texture ? s.texture->id : 0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, s.mask ? s.mask->id : 0);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, s.maskTable ? s.maskTable->id : 0);
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(g_gl.uUseTex, s.texture ? 1 : 0);
  glUniform1i(g_gl.uUseMask, s.mask && s.maskTable ? 1 : 0);
  glUniform1i(g_gl.uAlphaMode, s.alpha);
  glUniform1i(g_gl.uDiscard, s.discardZeroAlpha);
  glUniform1i(g_gl.uParam, s.param);
  glUniform1i(g_gl.uBlend, s.blend);
  if (g_gl.info.exactBlending) {
    glDisable(GL_BLEND);
    g_gl.last = s;
    g_gl.lastValid = true;
    return;
  }
  // The alpha factors (zero from the source, one from the target) leave the screen's fourth byte
  // as it was.
  glEnable(GL_BLEND);
  // The screen's fourth byte is left alone, as the software renderer does.
  switch (s.blend) {
    // Target plus source: the shader has already scaled the source by strength, alpha and mask.
    case kGpuBlendAdd:
      glBlendEquation(GL_FUNC_ADD);
      glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
      break;
    // Target minus source; the fixed-point target clamps results below 0 to 0.
    case kGpuBlendSubtract:
      glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
      glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
      break;
    // Target times the shader's colour. The shader outputs mix(1, s / 256, w), so a weight of 0
    // leaves the target unchanged.
    case kGpuBlendMultiply:
      glBlendEquation(GL_FUNC_ADD);
      glBlendFuncSeparate(GL_ZERO, GL_SRC_COLOR, GL_ZERO, GL_ONE);
      break;
    // Plain mixing, and the halving and text modes, all go through source alpha: the shader puts
    // their weight in the alpha it writes.
    default:
      glBlendEquation(GL_FUNC_ADD);
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
      break;
  }
  g_gl.last = s;
  g_gl.lastValid = true;
}

// state must not be null. An empty clip rectangle returns before any GL call, so ApplyState and
// the cache are not touched. count is a number of vertices, drawn as separate triangles.
void Draw(const PlatformGpuState* state, const PlatformGpuVertex* vertices, int count) {
  if (!Current() || count <= 0) return;
  if (state->clipRight <= state->clipLeft || state->clipBottom <= state->clipTop) return;
  ApplyState(*state);
  glBindBuffer(GL_ARRAY_BUFFER, g_gl.vbo);
  // A fresh store each time, so the driver need not wait for the last draw.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * static_cast<GLsizeiptr>(sizeof(PlatformGpuVertex)),
               vertices, GL_STREAM_DRAW);
  glDrawArrays(GL_TRIANGLES, 0, count);
}

// The scissor is turned off because glClear honours it and would clear only the last clip.
// lastValid is cleared so the next draw turns the scissor back on.
void Clear(int r, int g, int b) {
  if (!Current()) return;
  glBindFramebuffer(GL_FRAMEBUFFER, g_gl.fbo);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, 1.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  g_gl.lastValid = false;
}

// Reads the whole back screen. Row 0 is the screen's top row because framebuffer rows follow
// screen rows. pitch / 4 is the row length in pixels.
void ReadBack(void* pixels, int pitch) {
  if (!Current()) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.fbo);
  glPixelStorei(GL_PACK_ROW_LENGTH, pitch / 4);
  glReadPixels(0, 0, g_gl.width, g_gl.height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  g_gl.lastValid = false;
}

// Replaces the whole back screen with the caller's pixels. It binds the colour texture on the
// active unit, hence the cleared cache.
void WriteBack(const void* pixels, int pitch) {
  if (!Current()) return;
  glBindTexture(GL_TEXTURE_2D, g_gl.colour);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g_gl.width, g_gl.height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  g_gl.lastValid = false;
}

// When pixels is given, those pixels are shown instead of the back screen: they are uploaded to a
// texture made on first use, and the back screen is left unchanged. The window is cleared black,
// then the picture is scaled into place. Swapping the target's y bounds flips the picture: with dh
// 1080, fit.y 60 and fit.height 960, y is 60, and screen row 0 goes to window row 1020, which is
// near the top in OpenGL's bottom-up count.
void Present(const void* pixels, int pitch) {
  if (!Current()) return;
  GLuint source = g_gl.fbo;
  if (pixels) {
    if (!g_gl.presentFbo) {
      g_gl.presentColour = MakeTexture(g_gl.width, g_gl.height, GL_RGBA8, GL_BGRA);
      glGenFramebuffers(1, &g_gl.presentFbo);
      glBindFramebuffer(GL_FRAMEBUFFER, g_gl.presentFbo);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g_gl.presentColour, 0);
    }
    glBindTexture(GL_TEXTURE_2D, g_gl.presentColour);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g_gl.width, g_gl.height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    source = g_gl.presentFbo;
  }
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(g_gl.window, &dw, &dh);
  const FrameFit fit = FitFrame(dw, dh, g_gl.width, g_gl.height);
  // FitFrame counts rows from the window's top, OpenGL from its bottom.
  const int x = fit.x, y = dh - fit.y - fit.height;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
  // Screen row 0 is framebuffer row 0; the window's row 0 is at its bottom.
  glBlitFramebuffer(0, 0, g_gl.width, g_gl.height, x, y + fit.height, x + fit.width, y, GL_COLOR_BUFFER_BIT,
                    fit.wholeFactor ? GL_NEAREST : GL_LINEAR);
  // Waits for the refresh or not, according to the swap interval set in Init.
  SDL_GL_SwapWindow(g_gl.window);
  g_gl.lastValid = false;
}

// 0 with no device, matching a driver that has no synchronisation.
int SwapInterval() { return g_gl.context ? g_gl.swapInterval : 0; }

// Returns 0 while the context is not current.
int ContextLost() {
  if (!Current()) return 0;
  if (!g_gl.lost && g_gl.robust) g_gl.lost = glGetGraphicsResetStatusARB() != GL_NO_ERROR;
  return g_gl.lost ? 1 : 0;
}

// Copies the back screen into the work texture, either through main memory (ReadBack then upload)
// or by a blit on the graphics processor. glFinish waits until the copy is done, so a caller that
// times this call measures the copy itself, not just queueing it.
void CopyScreen(int throughMainMemory) {
  if (!Current()) return;
  if (!g_gl.workFbo) {
    g_gl.workColour = MakeTexture(g_gl.width, g_gl.height, GL_RGBA8, GL_BGRA);
    glGenFramebuffers(1, &g_gl.workFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, g_gl.workFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g_gl.workColour, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return;
  }
  g_gl.lastValid = false;
  if (throughMainMemory) {
    // The buffer is reused on later calls and sized to the back screen at the first of them.
    if (!g_gl.workPixels) g_gl.workPixels = malloc(static_cast<size_t>(g_gl.width) * g_gl.height * 4);
    if (!g_gl.workPixels) return;
    ReadBack(g_gl.workPixels, g_gl.width * 4);
    glBindTexture(GL_TEXTURE_2D, g_gl.workColour);
    // ReadBack reset the unpack row length to 0, so this upload reads tight rows of width * 4
    // bytes.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g_gl.width, g_gl.height, GL_BGRA, GL_UNSIGNED_BYTE, g_gl.workPixels);
  } else {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_gl.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_gl.workFbo);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, g_gl.width, g_gl.height, 0, 0, g_gl.width, g_gl.height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
  }
  glFinish();
}

// Hands out the oldest message, cut to size, and returns 1, or returns 0 when none waits or size
// is 0.
int TakeMessage(char* text, size_t size) {
  if (g_messageCount == 0 || size == 0) return 0;
  snprintf(text, size, "%s", g_messages[g_messageHead]);
  g_messageHead = (g_messageHead + 1) % kMessages;
  --g_messageCount;
  return 1;
}

}  // namespace

// Releases the device through the same path as the ops table's shutdown entry.
void SdlGlRelease() { Shutdown(); }

// The functions are filled in positionally, so this order must follow PlatformGpuOps' members.
const PlatformGpuOps kSdlGpuOps = {Init,      Shutdown,     Ready,       GetInfo,    CreateTexture,
                                   DestroyTexture, UpdateTexture, Draw,    Clear,      ReadBack,
                                   WriteBack, Present,      SwapInterval, ContextLost, CopyScreen,
                                   TakeMessage};

}  // namespace qx
