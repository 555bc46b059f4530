// The Vulkan device: loading the library, instance, surface, physical and logical device, the
// frame objects, the swapchain and the frame loop, and reading pictures back.

#include "RHI/KavoRHIVulkan.h"

#include <dlfcn.h>

#include <X11/Xlib.h>
// Only pointers to these are passed; the Wayland headers need not be installed.
struct wl_display;
struct wl_surface;
#include <vulkan/vulkan_wayland.h>
#include <vulkan/vulkan_xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform/KavoConsole.h"

// ---------------------------------------------------------------- tables

std::string ResultToString(VkResult Result) {
  // Used where a failure is reported in words, as in CreateSwapchain. A code without a case is
  // given as its signed number, so VK_SUBOPTIMAL_KHR, which has none here, comes out as "result
  // 1000001003" and errors keep their minus sign.
  switch (Result) {
    case VK_SUCCESS: return "success";
    case VK_NOT_READY: return "not ready";
    case VK_TIMEOUT: return "timeout";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "out of host memory";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "out of device memory";
    case VK_ERROR_INITIALIZATION_FAILED: return "initialization failed";
    case VK_ERROR_DEVICE_LOST: return "device lost";
    case VK_ERROR_LAYER_NOT_PRESENT: return "layer not present";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "extension not present";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "feature not present";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "incompatible driver";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "format not supported";
    case VK_ERROR_SURFACE_LOST_KHR: return "surface lost";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "the window is already in use by something else";
    case VK_ERROR_OUT_OF_DATE_KHR: return "out of date";
    case VK_ERROR_INCOMPATIBLE_DISPLAY_KHR: return "incompatible display";
    case VK_ERROR_VALIDATION_FAILED_EXT: return "validation failed";
    default: return "result " + std::to_string(int32_t(Result));
  }
}

// There is no default label: a value that matches no case falls through to the final return and
// comes out as VK_FORMAT_UNDEFINED, the same answer as for rfUndefined.
VkFormat FormatToVulkan(TKavoRHIFormat Format) {
  switch (Format) {
    case rfUndefined: return VK_FORMAT_UNDEFINED;
    case rfR8: return VK_FORMAT_R8_UNORM;
    // Held in four bytes per pixel as on every other back-end: three-byte formats are not
    // sampleable with optimal tiling on most cards (lavapipe included).
    case rfRGB8: return VK_FORMAT_R8G8B8A8_UNORM;
    case rfRGBA8: return VK_FORMAT_R8G8B8A8_UNORM;
    case rfBGRA8: return VK_FORMAT_B8G8R8A8_UNORM;
    // In this packed format red sits in the lowest ten bits of the 32-bit word, then green, then
    // blue, with the two alpha bits on top.
    case rfRGB10A2: return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    case rfRGBA16F: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case rfRGBA32F: return VK_FORMAT_R32G32B32A32_SFLOAT;
    // Vulkan does not oblige a card to offer this format, so IsFormatSupported has to be asked
    // before relying on it.
    case rfDepth24Stencil8: return VK_FORMAT_D24_UNORM_S8_UINT;
    case rfDepth32F: return VK_FORMAT_D32_SFLOAT;
  }
  return VK_FORMAT_UNDEFINED;
}

// These describe vertex attributes as the shader reads them. The normalised byte format reaches it
// as four floats from 0 to 1, so a byte of 255 arrives as 1.0.
VkFormat VertexFormatToVulkan(TKavoRHIVertexFormat Format) {
  switch (Format) {
    case rvfFloat1: return VK_FORMAT_R32_SFLOAT;
    case rvfFloat2: return VK_FORMAT_R32G32_SFLOAT;
    case rvfFloat3: return VK_FORMAT_R32G32B32_SFLOAT;
    case rvfFloat4: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case rvfUByte4Normalized: return VK_FORMAT_R8G8B8A8_UNORM;
  }
  return VK_FORMAT_UNDEFINED;
}

// Anything other than rfiLinear becomes nearest filtering, so there is no failing value.
VkFilter FilterToVulkan(TKavoRHIFilter Filter) {
  return Filter == rfiLinear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
}

// Every value without its own case clamps to the edge.
VkSamplerAddressMode WrapToVulkan(TKavoRHIWrap Wrap) {
  switch (Wrap) {
    case rwRepeat: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case rwMirroredRepeat: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    default: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  }
}

// The kind is ignored on purpose: in Vulkan an array or a cube is a two-dimensional image with
// several layers. The difference appears only in the view, which KindToViewType chooses.
VkImageType KindToImageType(TKavoRHITextureKind) { return VK_IMAGE_TYPE_2D; }

VkImageViewType KindToViewType(TKavoRHITextureKind Kind) {
  switch (Kind) {
    case rtk2DArray: return VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    case rtkCube: return VK_IMAGE_VIEW_TYPE_CUBE;
    default: return VK_IMAGE_VIEW_TYPE_2D;
  }
}

namespace {

// Vulkan calls this on whichever thread made the offending call, possibly on several at once,
// hence the atomic count. Relaxed order is enough because the number guards no other data. The
// return value must be VK_FALSE: VK_TRUE asks the layer to abort the call that set off the
// message.
VKAPI_ATTR VkBool32 VKAPI_CALL KavoRHIVulkanDebugCallback(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                                          VkDebugUtilsMessageTypeFlagsEXT,
                                                          const VkDebugUtilsMessengerCallbackDataEXT* Data,
                                                          void*) {
  if (Data && Data->pMessage) {
    __atomic_add_fetch(&KavoRHIVulkanValidationMessages, 1, __ATOMIC_RELAXED);
    KavoConsoleWriteln(std::string("Vulkan: ") + Data->pMessage);
  }
  return VK_FALSE;
}

// The loader and its global entry points; null when either is missing.
struct TLoader {
  // The handle from dlopen, shared by every TLoader; a TLoader does not own it and has no
  // destructor to close it.
  void* Library = nullptr;
  // The one symbol looked up by dlsym. Every other Vulkan command is reached through it, directly
  // or by way of vkGetDeviceProcAddr.
  PFN_vkGetInstanceProcAddr GetInstanceProcAddr = nullptr;
};

// Opened once and kept for the life of the process: unloading it also unloads the drivers, whose
// hooks on the X display (and other process-wide state) would then point into freed code.
TLoader OpenLoader() {
  // The lambda runs on the first call only, and C++ makes a second thread wait for it. A failed
  // load is remembered as well: once dlopen has given null, later calls get null without trying
  // again.
  static void* const library = [] {
    // Mesa's CPU driver (lavapipe) hands every pass to one thread per core. The program's frames
    // draw a few small rectangles, for which waking and gathering those threads costs several
    // times the drawing itself: unless the user chose a number, it rasterises on its own thread.
    // Set before the driver is loaded, which reads it once; other drivers ignore it.
    setenv("LP_NUM_THREADS", "0", 0);
    // RTLD_NOW makes unresolved symbols fail here rather than at some later call, and RTLD_LOCAL
    // keeps the library's names from being used to resolve symbols of other libraries.
    return dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
  }();
  TLoader l;
  l.Library = library;
  // Without a library the entry point stays null, which LoadGlobal turns into false, so callers
  // need not test the two separately.
  if (l.Library)
    l.GetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(l.Library, "vkGetInstanceProcAddr"));
  return l;
}

// Fills the table of commands that exist before there is an instance; only those may be asked for
// with a null instance. The result vouches for the two commands named in the return, not for the
// whole table.
bool LoadGlobal(PFN_vkGetInstanceProcAddr Get, TKavoVulkanGlobal& G) {
  if (!Get) return false;
// One name gives the field, the function type and the string to look up: vkCreateInstance is cast
// to PFN_vkCreateInstance and fetched as "vkCreateInstance". KAVO_VK_GLOBAL applies this to each
// name of its list. The same macro name is defined anew for the instance and device tables, so it
// must be undefined after each use.
#define KAVO_VK_LOAD(name) G.name = reinterpret_cast<PFN_##name>(Get(VK_NULL_HANDLE, #name));
  KAVO_VK_GLOBAL(KAVO_VK_LOAD)
#undef KAVO_VK_LOAD
  return G.vkCreateInstance && G.vkEnumerateInstanceExtensionProperties;
}

// Shared by the availability probe and the real start, so that both ask the driver for the same
// thing. The record may be returned by value because its pointers lead to string literals.
VkApplicationInfo ApplicationInfo() {
  VkApplicationInfo a{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  a.pApplicationName = "KavoTracker";
  a.applicationVersion = 1;
  a.pEngineName = "KavoTracker";
  a.engineVersion = 1;
  // Asking for Vulkan 1.0 means that anything beyond the 1.0 core has to be enabled as an
  // extension by name, as Initialize does.
  a.apiVersion = VK_MAKE_API_VERSION(0, 1, 0, 0);
  return a;
}

// Full barrier of one image's levels and layers between two layouts.
void ImageBarrier(const TKavoVulkanDevice& vk, VkCommandBuffer Cb, VkImage Image, VkImageAspectFlags Aspect,
                  VkImageLayout From, VkImageLayout To, uint32_t BaseLevel, uint32_t Levels,
                  uint32_t BaseLayer, uint32_t Layers) {
  // Used around copies to bring an image into the transfer layout and back. A From of
  // VK_IMAGE_LAYOUT_UNDEFINED would allow the card to throw the contents away, so callers that
  // want to keep the picture must give its real layout.
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  // Every read and write before the barrier is made visible to every read and write after it. This
  // is wider than a copy needs, but the caller need not know which pass touched the image last.
  b.srcAccessMask = b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  b.oldLayout = From;
  b.newLayout = To;
  // The image stays with the same queue family; the barrier changes its layout and orders memory
  // access, nothing more.
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = Image;
  b.subresourceRange = {Aspect, BaseLevel, Levels, BaseLayer, Layers};
  vk.vkCmdPipelineBarrier(Cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                          nullptr, 0, nullptr, 1, &b);
}

// Four 8-bit channels in red, green, blue, alpha byte order from a picture of Format.
bool ToRGBA(VkFormat Format, const uint8_t* Source, size_t Count, std::vector<uint32_t>& Pixels) {
  // Resized before the format is examined, so Pixels has Count entries even when the format is
  // refused and the result is false.
  Pixels.resize(Count);
  if (Format == VK_FORMAT_R8G8B8A8_UNORM || Format == VK_FORMAT_R8G8B8A8_SRGB) {
    // The bytes already stand in the wanted order, four to a pixel, so the whole picture is copied
    // in one go. The sRGB variant is copied as stored, without converting the values.
    std::memcpy(Pixels.data(), Source, Count * 4);
    return true;
  }
  if (Format == VK_FORMAT_B8G8R8A8_UNORM || Format == VK_FORMAT_B8G8R8A8_SRGB) {
    for (size_t i = 0; i < Count; ++i) {
      const uint8_t* p = Source + i * 4;
      // Swaps blue and red. The source bytes 10 20 30 FF (hexadecimal, blue first) become
      // 0xFF102030, whose lowest byte is the red 30. Each byte is widened to uint32_t before the
      // shift, since shifting a plain int by 24 could run into its sign bit.
      Pixels[i] = uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | uint32_t(p[3]) << 24;
    }
    return true;
  }
  // Other formats, such as ten-bit or floating-point ones, are refused rather than converted.
  return false;
}

}  // namespace

// A trial run that needs no window: it makes an instance of its own, asks each graphics queue
// family whether it can present to this display and visual, and destroys the instance again. It
// leaves the state of any TKavoRHIDeviceVulkan alone. A missing library, command or card gives
// false and no error text.
bool KavoRHIVulkanAvailable(TKavoRHIWindowSystem WindowSystem, void* Display, uint64_t Visual) {
  if (WindowSystem != rwsX11 && WindowSystem != rwsWayland) return false;
  TLoader loader = OpenLoader();
  TKavoVulkanGlobal g;
  bool result = false;
  if (LoadGlobal(loader.GetInstanceProcAddr, g)) {
    const VkApplicationInfo app = ApplicationInfo();
    // Both extensions are demanded, so an instance without support for this window system is
    // refused by vkCreateInstance itself and the answer stays false.
    const char* extensions[2] = {"VK_KHR_surface", WindowSystem == rwsX11 ? "VK_KHR_xlib_surface"
                                                                           : "VK_KHR_wayland_surface"};
    VkInstanceCreateInfo ci{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ci.pApplicationInfo = &app;
    ci.enabledExtensionCount = 2;
    ci.ppEnabledExtensionNames = extensions;
    VkInstance instance = VK_NULL_HANDLE;
    if (g.vkCreateInstance(&ci, nullptr, &instance) == VK_SUCCESS) {
      auto get = [&](const char* name) { return loader.GetInstanceProcAddr(instance, name); };
      auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(get("vkDestroyInstance"));
      auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(get("vkEnumeratePhysicalDevices"));
      auto families = reinterpret_cast<PFN_vkGetPhysicalDeviceQueueFamilyProperties>(
          get("vkGetPhysicalDeviceQueueFamilyProperties"));
      auto xlib = reinterpret_cast<PFN_vkGetPhysicalDeviceXlibPresentationSupportKHR>(
          get("vkGetPhysicalDeviceXlibPresentationSupportKHR"));
      auto wayland = reinterpret_cast<PFN_vkGetPhysicalDeviceWaylandPresentationSupportKHR>(
          get("vkGetPhysicalDeviceWaylandPresentationSupportKHR"));
      // Vulkan lists are fetched in two calls: the first, with a null array, gives the count, the
      // second fills the array and writes back how many entries it delivered. The loop runs to
      // that second count.
      uint32_t count = 0;
      if (enumerate && families && enumerate(instance, &count, nullptr) == VK_SUCCESS && count > 0) {
        std::vector<VkPhysicalDevice> devices(count);
        enumerate(instance, &count, devices.data());
        for (uint32_t d = 0; d < count && !result; ++d) {
          uint32_t n = 0;
          families(devices[d], &n, nullptr);
          std::vector<VkQueueFamilyProperties> props(n);
          families(devices[d], &n, props.data());
          for (uint32_t f = 0; f < n && !result; ++f) {
            // A family that can only compute or copy is of no use, since the device draws and
            // presents through a single queue.
            if (!(props[f].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
            // These queries take the display connection rather than a surface, which is why no
            // window is needed. If the command did not load, neither branch runs and the family
            // counts as unable to present. Visual matters only on X11.
            if (WindowSystem == rwsX11 && xlib)
              result = xlib(devices[d], f, static_cast<::Display*>(Display), ::VisualID(Visual)) != VK_FALSE;
            else if (WindowSystem == rwsWayland && wayland)
              result = wayland(devices[d], f, static_cast<wl_display*>(Display)) != VK_FALSE;
          }
        }
      }
      // Runs whatever the answer was. Only the instance goes; the library stays open, as
      // OpenLoader intends.
      if (destroy) destroy(instance, nullptr);
    }
  }
  return result;
}

// ---------------------------------------------------------------- device

TKavoRHIDeviceVulkan::TKavoRHIDeviceVulkan() {
  Capabilities.BackendName = "Vulkan";
  // 128 bytes is the least that Vulkan guarantees. Initialize puts in the card's own limit, but
  // never more than this.
  Capabilities.MaxPushConstantSize = 128;
  // This states the number of frame slots but does not set it: the per-slot arrays, the loops over
  // two slots and the modulo in EndFrame have the two written out and must change together with
  // it.
  Capabilities.FramesInFlight = 2;
  ClipSpaceCorrection = KavoRHIVulkanClipSpaceCorrection;
  RenderTargetsFlipped = true;
}

TKavoRHIDeviceVulkan::~TKavoRHIDeviceVulkan() {
  // A stream buffer that outlives the device must not reach back into it.
  for (auto* s : StreamBuffers) s->Device = nullptr;
  // The list holds plain pointers to buffers owned elsewhere. Once emptied, nothing in the release
  // below can touch a buffer through it.
  StreamBuffers.clear();
  // Shutdown does nothing for a device that never started or was already shut down. ReleaseAll
  // then covers that case, and after a real Shutdown it finds only null handles.
  Shutdown();
  ReleaseAll();
}

// Always returns false, so that a failing step can note its reason and leave in one statement:
// return Fail("...").
bool TKavoRHIDeviceVulkan::Fail(const std::string& Text) {
  LastError = Text;
  return false;
}

// Builds from the outside in: library, instance, surface, card, logical device, swapchain, frame
// objects, and last the command buffer and back buffer. Each step uses handles of the ones before
// it, and the card is chosen by whether it can present to the surface, so the surface must exist
// first. On failure everything is released and LastError names the step.
bool TKavoRHIDeviceVulkan::Initialize(const TKavoRHINativeWindow& NativeWindow) {
  LastError.clear();
  // A second call on a running device succeeds without looking at NativeWindow; to move to another
  // window, Shutdown has to come first.
  if (Initialized) return true;
  WindowSystem = NativeWindow.Kind;
  Display = NativeWindow.Display;
  Window = NativeWindow.Window;
  // Whatever a failing step leaves half made is released at once, so that the caller can free
  // this device or try again.
  const bool ok = [&] {
    TLoader loader = OpenLoader();
    Library = loader.Library;
    if (!Library) return Fail("there is no Vulkan library on this machine");
    if (!LoadGlobal(loader.GetInstanceProcAddr, vkg)) return Fail("the Vulkan library will not hand out its commands");

    const char* surfaceExtension = WindowSystem == rwsX11       ? "VK_KHR_xlib_surface"
                                   : WindowSystem == rwsWayland ? "VK_KHR_wayland_surface"
                                                                : nullptr;
    // From here on the window system is either X11 or Wayland, which is why the surface step below
    // can treat "not X11" as Wayland.
    if (!surfaceExtension) return Fail("this window system has no Vulkan surface");
    const VkApplicationInfo app = ApplicationInfo();
    // The third entry counts only when the enabled count is raised to 3 for validation; otherwise
    // Vulkan reads just the first two.
    const char* extensions[3] = {"VK_KHR_surface", surfaceExtension, "VK_EXT_debug_utils"};
    const char* layer = "VK_LAYER_KHRONOS_validation";
    VkValidationFeatureEnableEXT enable = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT;
    VkValidationFeaturesEXT features{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
    features.enabledValidationFeatureCount = 1;
    features.pEnabledValidationFeatures = &enable;
    VkInstanceCreateInfo ci{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ci.pApplicationInfo = &app;
    ci.enabledExtensionCount = 2;
    ci.ppEnabledExtensionNames = extensions;
    if (KavoRHIVulkanValidation) {
      // The feature record is chained in only together with the layer that understands it. The
      // record, the layer name and the arrays live in this scope, as they must until
      // vkCreateInstance has returned.
      ci.pNext = &features;
      ci.enabledLayerCount = 1;
      ci.ppEnabledLayerNames = &layer;
      ci.enabledExtensionCount = 3;
    }
    VkResult r = vkg.vkCreateInstance(&ci, nullptr, &Instance);
    // A machine without the validation layer refuses the instance, so the request is stripped back
    // to the plain one and tried again. The global switch is turned off too, so the messenger
    // below is skipped and later devices do not ask again. A failure with some other cause simply
    // fails a second time.
    if (r != VK_SUCCESS && KavoRHIVulkanValidation) {
      KavoRHIVulkanValidation = false;
      ci.pNext = nullptr;
      ci.enabledLayerCount = 0;
      ci.ppEnabledLayerNames = nullptr;
      ci.enabledExtensionCount = 2;
      r = vkg.vkCreateInstance(&ci, nullptr, &Instance);
      if (r == VK_SUCCESS) KavoConsoleWriteln("Vulkan: the checking layer is not to be had here, drawing without it");
    }
    if (r != VK_SUCCESS) {
      // The handle is nulled by hand because ReleaseAll takes any handle that is not null for
      // something to destroy. The same is done after the other failed creations.
      Instance = VK_NULL_HANDLE;
      return Fail("no Vulkan instance, this driver will not have it");
    }

    auto get = [&](const char* name) { return loader.GetInstanceProcAddr(Instance, name); };
    // The flag is gathered with &=, so one missing command does not stop the rest from being
    // looked up, yet still makes the whole table count as not loaded.
    bool loaded = true;
#define KAVO_VK_LOAD(name) \
  loaded &= (vki.name = reinterpret_cast<PFN_##name>(get(#name))) != nullptr;
    KAVO_VK_INSTANCE(KAVO_VK_LOAD)
#undef KAVO_VK_LOAD
    if (!loaded) return Fail("the commands of the instance will not load");
    // Kept out of the loaded test above: an instance enables only one of the two surface
    // extensions, so the other command may well be null. They are stored untyped and cast where
    // the surface is made.
    vki.vkCreateXlibSurfaceKHR = get("vkCreateXlibSurfaceKHR");
    vki.vkCreateWaylandSurfaceKHR = get("vkCreateWaylandSurfaceKHR");
    vki.vkCreateDebugUtilsMessengerEXT =
        reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(get("vkCreateDebugUtilsMessengerEXT"));
    vki.vkDestroyDebugUtilsMessengerEXT =
        reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(get("vkDestroyDebugUtilsMessengerEXT"));

    if (KavoRHIVulkanValidation) {
      VkDebugUtilsMessengerCreateInfoEXT mi{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
      // Only warnings and errors are asked for, so informational and verbose messages neither
      // reach the console nor raise the message count.
      mi.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
      mi.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
      mi.pfnUserCallback = KavoRHIVulkanDebugCallback;
      // Having no messenger is not a failure. The device starts all the same and only the messages
      // are lost.
      if (!vki.vkCreateDebugUtilsMessengerEXT ||
          vki.vkCreateDebugUtilsMessengerEXT(Instance, &mi, nullptr, &Messenger) != VK_SUCCESS) {
        Messenger = VK_NULL_HANDLE;
        KavoConsoleWriteln("Vulkan: the checking layer is not installed on this machine");
      }
    }

    if (WindowSystem == rwsX11) {
      VkXlibSurfaceCreateInfoKHR si{VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR};
      si.dpy = static_cast<::Display*>(Display);
      // On X11 the window is a number, not an address; it travels in the pointer field and is
      // turned back into an XID here.
      si.window = ::Window(reinterpret_cast<uintptr_t>(Window));
      auto create = reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(vki.vkCreateXlibSurfaceKHR);
      // The tests run left to right, so a missing command or a null display is caught before the
      // call is made.
      if (!create || !Display || create(Instance, &si, nullptr, &Surface) != VK_SUCCESS) {
        Surface = VK_NULL_HANDLE;
        return Fail("no Vulkan surface on this X11 window");
      }
    } else {
      VkWaylandSurfaceCreateInfoKHR si{VK_STRUCTURE_TYPE_WAYLAND_SURFACE_CREATE_INFO_KHR};
      si.display = static_cast<wl_display*>(Display);
      si.surface = static_cast<wl_surface*>(Window);
      auto create = reinterpret_cast<PFN_vkCreateWaylandSurfaceKHR>(vki.vkCreateWaylandSurfaceKHR);
      if (!create || !Display || create(Instance, &si, nullptr, &Surface) != VK_SUCCESS) {
        Surface = VK_NULL_HANDLE;
        return Fail("no Vulkan surface on this Wayland surface");
      }
    }

    // The first graphics family, in Vulkan's order of devices and families, that can present.
    uint32_t count = 0;
    if (vki.vkEnumeratePhysicalDevices(Instance, &count, nullptr) != VK_SUCCESS || count == 0)
      return Fail("no card in this machine speaks Vulkan");
    std::vector<VkPhysicalDevice> devices(count);
    vki.vkEnumeratePhysicalDevices(Instance, &count, devices.data());
    // The loop ends as soon as a card is chosen, and the inner break stops at that card's first
    // suitable family. The order in which the driver lists its cards therefore decides, with no
    // preference for a faster one.
    for (uint32_t d = 0; d < count && !PhysicalDevice; ++d) {
      uint32_t n = 0;
      vki.vkGetPhysicalDeviceQueueFamilyProperties(devices[d], &n, nullptr);
      std::vector<VkQueueFamilyProperties> props(n);
      vki.vkGetPhysicalDeviceQueueFamilyProperties(devices[d], &n, props.data());
      for (uint32_t f = 0; f < n; ++f) {
        VkBool32 present = VK_FALSE;
        // One family must do both jobs, since frames are submitted and presented on the same
        // Queue. A card that draws in one family and presents only from another is passed over.
        if ((props[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) &&
            vki.vkGetPhysicalDeviceSurfaceSupportKHR(devices[d], f, Surface, &present) == VK_SUCCESS && present) {
          PhysicalDevice = devices[d];
          QueueFamily = f;
          break;
        }
      }
    }
    if (!PhysicalDevice) return Fail("no card here can both draw and show on this window");
    // Kept for the life of the device because FindMemoryType searches it at each call.
    vki.vkGetPhysicalDeviceMemoryProperties(PhysicalDevice, &MemoryProperties);
    VkPhysicalDeviceProperties props;
    vki.vkGetPhysicalDeviceProperties(PhysicalDevice, &props);
    Capabilities.DeviceName = props.deviceName;
    Capabilities.DrawsOnProcessor = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    // The limits are unsigned in Vulkan. Capping them at INT32_MAX keeps a huge value from turning
    // negative in the cast.
    Capabilities.MaxTextureSize = int32_t(std::min<uint32_t>(props.limits.maxImageDimension2D, INT32_MAX));
    Capabilities.MaxTextureArrayLayers = int32_t(std::min<uint32_t>(props.limits.maxImageArrayLayers, INT32_MAX));
    // A card that offers 256 bytes is still reported as 128, so code that keeps to this figure
    // fits on every card.
    Capabilities.MaxPushConstantSize = int32_t(std::min<uint32_t>(props.limits.maxPushConstantsSize, 128));
    Capabilities.TextureArrays = true;
    Capabilities.MipmapGeneration = true;

    // Vulkan wants a priority for each queue even when there is only one. It is read through a
    // pointer, so it has to outlive the call to vkCreateDevice.
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo qi{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    qi.queueFamilyIndex = QueueFamily;
    qi.queueCount = 1;
    qi.pQueuePriorities = &priority;
    std::vector<const char*> deviceExtensions = {"VK_KHR_swapchain"};
    uint32_t extCount = 0;
    vki.vkEnumerateDeviceExtensionProperties(PhysicalDevice, nullptr, &extCount, nullptr);
    std::vector<VkExtensionProperties> exts(extCount);
    vki.vkEnumerateDeviceExtensionProperties(PhysicalDevice, nullptr, &extCount, exts.data());
    // The feature record of VK_KHR_present_mode_fifo_latest_ready: type, next, one flag.
    struct {
      VkStructureType sType = VkStructureType(1000361000);
      void* pNext = nullptr;
      VkBool32 presentModeFifoLatestReady = VK_TRUE;
    } fifoLatestReady;
    VkDeviceCreateInfo di{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    // Enabling an extension the card does not list would make vkCreateDevice fail, so it is added
    // only when found. HasFifoLatestReady then allows CreateSwapchain to choose the present mode,
    // which may not be used unless the feature was enabled here.
    for (const auto& e : exts)
      if (std::strcmp(e.extensionName, "VK_KHR_present_mode_fifo_latest_ready") == 0) {
        deviceExtensions.push_back("VK_KHR_present_mode_fifo_latest_ready");
        di.pNext = &fifoLatestReady;
        HasFifoLatestReady = true;
      }
    di.queueCreateInfoCount = 1;
    di.pQueueCreateInfos = &qi;
    di.enabledExtensionCount = uint32_t(deviceExtensions.size());
    di.ppEnabledExtensionNames = deviceExtensions.data();
    if (vki.vkCreateDevice(PhysicalDevice, &di, nullptr, &LogicalDevice) != VK_SUCCESS) {
      LogicalDevice = VK_NULL_HANDLE;
      return Fail("the card would not hand out a device");
    }
    loaded = true;
// Asking vkGetDeviceProcAddr gives pointers for this one device that bypass the loader's dispatch.
// They are valid only until the device is destroyed, and ReleaseAll empties the table for that
// reason.
#define KAVO_VK_LOAD(name) \
  loaded &= (vkd.name = reinterpret_cast<PFN_##name>(vki.vkGetDeviceProcAddr(LogicalDevice, #name))) != nullptr;
    KAVO_VK_DEVICE(KAVO_VK_LOAD)
#undef KAVO_VK_LOAD
    if (!loaded || !vkd.vkDestroyDevice) return Fail("the commands of the device will not load");
    vkd.vkGetDeviceQueue(LogicalDevice, QueueFamily, 0, &Queue);

    // CreateSwapchain and CreateFrameObjects have already set LastError when they return false, so
    // it is not overwritten here.
    if (!CreateSwapchain()) return false;
    // Remembers which request the chain was built for. Resize compares against these and not
    // against the real extent, which the window system may have set differently.
    BuiltWidth = RequestedWidth;
    BuiltHeight = RequestedHeight;
    if (!CreateFrameObjects()) return false;
    CommandBuffer = std::make_unique<TKavoRHICommandBufferVulkan>(this);
    BackBuffer = std::make_unique<TKavoRHIRenderTargetVulkan>(this);
    // Comes after CreateSwapchain, because the back buffer is built over the images and views of
    // the chain.
    BackBuffer->BuildFromSwapchain();
    return true;
  }();
  if (!ok) {
    // Saved across the release, so that the caller reads the reason of the failed step whatever
    // the clean-up writes into LastError.
    const std::string error = LastError;
    ReleaseAll();
    LastError = error;
    return false;
  }
  // Set last of all. Until then BeginFrame, Resize and RebuildSwapchain take the device as not
  // running, which is also why a failed start calls ReleaseAll and not Shutdown.
  Initialized = true;
  return true;
}

// Makes what the frame loop needs besides the swapchain: two command pools, a command buffer,
// descriptor pool, fence and semaphore for each slot, and the shared layout for a bound texture.
// On failure it returns at once; what was already made stays in the members for ReleaseAll.
bool TKavoRHIDeviceVulkan::CreateFrameObjects() {
  VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // BeginFrame resets one command buffer at a time, which Vulkan permits only for pools made with
  // this flag.
  pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pi.queueFamilyIndex = QueueFamily;
  if (vkd.vkCreateCommandPool(LogicalDevice, &pi, nullptr, &FramePool) != VK_SUCCESS) {
    FramePool = VK_NULL_HANDLE;
    return Fail("the card would not make a command pool");
  }
  // Uploads and read-backs take their command buffers from this pool, apart from the two
  // long-lived buffers of the frames.
  if (vkd.vkCreateCommandPool(LogicalDevice, &pi, nullptr, &TransferPool) != VK_SUCCESS) {
    TransferPool = VK_NULL_HANDLE;
    return Fail("the card would not make a second command pool");
  }
  VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  ai.commandPool = FramePool;
  ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ai.commandBufferCount = 2;
  if (vkd.vkAllocateCommandBuffers(LogicalDevice, &ai, FrameCommandBuffers.data()) != VK_SUCCESS) {
    FrameCommandBuffers = {};
    return Fail("no command buffers to be had");
  }
  // Each set holds a single texture with its sampler, at binding 0 and visible to the fragment
  // shader alone. Shaders and pipelines have to agree with this layout.
  VkDescriptorSetLayoutBinding binding{};
  binding.binding = 0;
  binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  binding.descriptorCount = 1;
  binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  VkDescriptorSetLayoutCreateInfo li{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  li.bindingCount = 1;
  li.pBindings = &binding;
  if (vkd.vkCreateDescriptorSetLayout(LogicalDevice, &li, nullptr, &TextureSetLayout) != VK_SUCCESS) {
    TextureSetLayout = VK_NULL_HANDLE;
    return Fail("the card would not settle how a texture is bound");
  }
  for (int32_t slot = 0; slot < 2; ++slot) {
    // One set uses one descriptor, so both limits are 4096: that is how many sets a slot can hand
    // out in one frame. The pool is made without the flag for freeing single sets; they all come
    // back together when BeginFrame resets the pool.
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 4096};
    VkDescriptorPoolCreateInfo di{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    di.maxSets = 4096;
    di.poolSizeCount = 1;
    di.pPoolSizes = &size;
    if (vkd.vkCreateDescriptorPool(LogicalDevice, &di, nullptr, &DescriptorPools[size_t(slot)]) != VK_SUCCESS) {
      DescriptorPools[size_t(slot)] = VK_NULL_HANDLE;
      return Fail("the card would not make a descriptor pool");
    }
    if (!RecreateFrameSlot(slot)) return false;
  }
  return true;
}

// (Re)makes a slot's fence, signalled, and its image-acquired semaphore.
bool TKavoRHIDeviceVulkan::RecreateFrameSlot(int32_t Slot) {
  // The card must be done with the old pair before it is destroyed. EndFrame waits for that first,
  // and during the start there is no old pair. On failure the handles are left null, never
  // pointing at something destroyed.
  const size_t s = size_t(Slot);
  if (Fences[s]) vkd.vkDestroyFence(LogicalDevice, Fences[s], nullptr);
  if (ImageAcquired[s]) vkd.vkDestroySemaphore(LogicalDevice, ImageAcquired[s], nullptr);
  Fences[s] = VK_NULL_HANDLE;
  ImageAcquired[s] = VK_NULL_HANDLE;
  VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  // BeginFrame waits on this fence before the slot has ever been submitted. Unsignalled, that
  // first wait would never end.
  fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
  if (vkd.vkCreateFence(LogicalDevice, &fi, nullptr, &Fences[s]) != VK_SUCCESS) {
    Fences[s] = VK_NULL_HANDLE;
    return Fail("the card would not make a fence");
  }
  VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  if (vkd.vkCreateSemaphore(LogicalDevice, &si, nullptr, &ImageAcquired[s]) != VK_SUCCESS) {
    ImageAcquired[s] = VK_NULL_HANDLE;
    return Fail("the card would not make a semaphore");
  }
  return true;
}

// Calling it twice is harmless, since the flag is cleared first. Afterwards all handles are null
// again and Initialize can start the device anew.
void TKavoRHIDeviceVulkan::Shutdown() {
  if (!Initialized) return;
  Initialized = false;
  ReleaseAll();
}

// Releases everything that exists, in the shut-down order; also the remains of a failed start.
void TKavoRHIDeviceVulkan::ReleaseAll() {
  // Nothing may be destroyed while the card still works with it, so this wait comes before
  // everything else.
  WaitIdle();
  // The countdown protects images from frames still being drawn. After the wait there are none, so
  // everything on the list can go now, while the logical device still exists to destroy it with.
  if (LogicalDevice) CollectDoomed(true);
  // These objects were made with this device and have to go before the logical device does.
  BackBuffer.reset();
  CommandBuffer.reset();
  PresentedCopy.reset();
  PresentedValid = false;
  StreamBuffers.clear();
  if (LogicalDevice) {
    for (size_t s = 0; s < 2; ++s) {
      if (Fences[s]) vkd.vkDestroyFence(LogicalDevice, Fences[s], nullptr);
      if (ImageAcquired[s]) vkd.vkDestroySemaphore(LogicalDevice, ImageAcquired[s], nullptr);
      if (DescriptorPools[s]) vkd.vkDestroyDescriptorPool(LogicalDevice, DescriptorPools[s], nullptr);
    }
    if (TextureSetLayout) vkd.vkDestroyDescriptorSetLayout(LogicalDevice, TextureSetLayout, nullptr);
    // Destroying a pool also frees its command buffers, so those of the frames are not freed one
    // by one and their handles are only nulled below.
    if (FramePool) vkd.vkDestroyCommandPool(LogicalDevice, FramePool, nullptr);
    if (TransferPool) vkd.vkDestroyCommandPool(LogicalDevice, TransferPool, nullptr);
    // Needs the logical device and must precede the surface, which Vulkan does not allow to be
    // destroyed while a swapchain made for it exists.
    DestroySwapchain();
    vkd.vkDestroyDevice(LogicalDevice, nullptr);
  }
  // Nulling every handle is what makes a second run of ReleaseAll find nothing to do, as happens
  // when the destructor follows a Shutdown.
  Fences = {};
  ImageAcquired = {};
  DescriptorPools = {};
  FrameCommandBuffers = {};
  TextureSetLayout = VK_NULL_HANDLE;
  FramePool = TransferPool = VK_NULL_HANDLE;
  LogicalDevice = VK_NULL_HANDLE;
  Queue = VK_NULL_HANDLE;
  PhysicalDevice = VK_NULL_HANDLE;
  if (Instance) {
    // Surface and messenger are children of the instance and have to be destroyed before it. A
    // start that failed early may have either one missing.
    if (Surface) vki.vkDestroySurfaceKHR(Instance, Surface, nullptr);
    if (Messenger && vki.vkDestroyDebugUtilsMessengerEXT)
      vki.vkDestroyDebugUtilsMessengerEXT(Instance, Messenger, nullptr);
    if (vki.vkDestroyInstance) vki.vkDestroyInstance(Instance, nullptr);
  }
  Surface = VK_NULL_HANDLE;
  Messenger = VK_NULL_HANDLE;
  Instance = VK_NULL_HANDLE;
  // The pointers belong to an instance and a device that are gone. With the tables empty,
  // WaitIdle's test for its command holds as well.
  vki = {};
  vkd = {};
  vkg = {};
  HasFifoLatestReady = false;
  // Only forgotten, not closed: OpenLoader keeps the library open and gives the same handle to the
  // next start.
  Library = nullptr;
}

bool TKavoRHIDeviceVulkan::IsFormatSupported(TKavoRHIFormat Format, bool RenderTarget) {
  // Without a chosen card there is nothing to ask, so before Initialize and after Shutdown every
  // format counts as unsupported.
  if (Format == rfUndefined || !Instance || !PhysicalDevice) return false;
  VkFormatProperties p;
  vki.vkGetPhysicalDeviceFormatProperties(PhysicalDevice, FormatToVulkan(Format), &p);
  // A texture must be able to be sampled. For a render target the attachment bit replaces this
  // one, so a yes for a target does not say that the format can also be sampled.
  VkFormatFeatureFlags need = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
  if (RenderTarget)
    need = KavoRHIFormatIsDepth(Format) ? VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT
                                        : VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
  // Every needed bit must be present, and for optimal tiling only; what the card can do with
  // linear images is not considered.
  return (p.optimalTilingFeatures & need) == need;
}

// Does nothing without a device, so ReleaseAll can call it on the remains of a start that failed
// at any step.
void TKavoRHIDeviceVulkan::WaitIdle() {
  if (LogicalDevice && vkd.vkDeviceWaitIdle) vkd.vkDeviceWaitIdle(LogicalDevice);
}

// This and the other factories hand the new object a plain pointer to the device, so the device
// has to stay alive for as long as the object uses it.
std::unique_ptr<TKavoRHIBuffer> TKavoRHIDeviceVulkan::CreateBuffer(const TKavoRHIBufferDesc& Desc) {
  return std::make_unique<TKavoRHIBufferVulkan>(this, Desc);
}

std::unique_ptr<TKavoRHIStreamBuffer> TKavoRHIDeviceVulkan::CreateStreamBuffer(TKavoRHIBufferKind Kind,
                                                                               int32_t Capacity) {
  return std::make_unique<TKavoRHIStreamBufferVulkan>(this, Kind, Capacity);
}

std::unique_ptr<TKavoRHITexture> TKavoRHIDeviceVulkan::CreateTexture(const TKavoRHITextureDesc& Desc) {
  return std::make_unique<TKavoRHITextureVulkan>(this, Desc);
}

std::unique_ptr<TKavoRHISampler> TKavoRHIDeviceVulkan::CreateSampler(const TKavoRHISamplerDesc& Desc) {
  return std::make_unique<TKavoRHISamplerVulkan>(this, Desc);
}

// The one factory here that can return null: a pipeline left without a layout by its constructor
// is thrown away, so callers must test the result. The others return their object in any case.
std::unique_ptr<TKavoRHIPipeline> TKavoRHIDeviceVulkan::CreatePipeline(const TKavoRHIPipelineDesc& Desc) {
  auto p = std::make_unique<TKavoRHIPipelineVulkan>(this, Desc);
  if (!p->Layout) return nullptr;
  return p;
}

std::unique_ptr<TKavoRHIRenderTarget> TKavoRHIDeviceVulkan::CreateRenderTarget(
    const TKavoRHIRenderTargetDesc& Desc) {
  return std::make_unique<TKavoRHIRenderTargetVulkan>(this, Desc);
}

// TypeBits has bit i set when memory type i would do. With TypeBits 0b1010 only types 1 and 3 are
// candidates; if type 1 lacks one of the Properties and type 3 has them all, the answer is 3. The
// first match wins, and Vulkan lists better suited types before others with the same properties.
uint32_t TKavoRHIDeviceVulkan::FindMemoryType(uint32_t TypeBits, VkMemoryPropertyFlags Properties) {
  for (uint32_t i = 0; i < MemoryProperties.memoryTypeCount; ++i)
    if ((TypeBits & (1u << i)) && (MemoryProperties.memoryTypes[i].propertyFlags & Properties) == Properties)
      return i;
  LastError = "the card has no memory of the kind that was asked for";
  return 0;
}

// Opens a short-lived command buffer that the caller fills and hands to EndTransfer, which submits
// and frees it. Null means failure, with the reason in LastError, and the caller must then record
// nothing.
VkCommandBuffer TKavoRHIDeviceVulkan::BeginTransfer() {
  if (!TransferPool) {
    LastError = "no command buffer to be had for an upload";
    return VK_NULL_HANDLE;
  }
  VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  ai.commandPool = TransferPool;
  ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ai.commandBufferCount = 1;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  if (vkd.vkAllocateCommandBuffers(LogicalDevice, &ai, &cb) != VK_SUCCESS) {
    LastError = "no command buffer to be had for an upload";
    return VK_NULL_HANDLE;
  }
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkd.vkBeginCommandBuffer(cb, &bi);
  return cb;
}

// Submits what was recorded and returns only when the queue has run dry, so the caller may read or
// free its staging memory at once. The price is a full stall, frames already submitted included. A
// null buffer from a failed BeginTransfer is ignored.
void TKavoRHIDeviceVulkan::EndTransfer(VkCommandBuffer Cb) {
  if (!Cb) return;
  vkd.vkEndCommandBuffer(Cb);
  VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  si.commandBufferCount = 1;
  si.pCommandBuffers = &Cb;
  vkd.vkQueueSubmit(Queue, 1, &si, VK_NULL_HANDLE);
  vkd.vkQueueWaitIdle(Queue);
  // Allowed only because the queue is idle: a command buffer may not be freed while the card is
  // still executing it.
  vkd.vkFreeCommandBuffers(LogicalDevice, TransferPool, 1, &Cb);
}

// Takes over an image, its memory and its view for later destruction, since a frame still in
// flight may be using them. The caller must drop its own handles. Any of the three may be null,
// and if all are there is nothing to note.
void TKavoRHIDeviceVulkan::DoomImage(VkImage Image, VkDeviceMemory Memory, VkImageView View) {
  if (!Image && !Memory && !View) return;
  // Doomed during frame N, the entry counts down to 2, 1 and 0 as frames N+1, N+2 and N+3 begin,
  // and is destroyed at the last. Frame N+2 has by then waited on the fence of frame N, which had
  // the same slot.
  Doomed.push_back({Image, Memory, View, 3});
}

// Called once for each frame that truly begins, and with All set when the device is released.
// Survivors are moved to the front of the list as it is walked; kept never runs ahead of the entry
// being read, so none is overwritten before it was looked at.
void TKavoRHIDeviceVulkan::CollectDoomed(bool All) {
  size_t kept = 0;
  for (auto& d : Doomed) {
    // The order of the test matters: with All set the countdown is not touched and every entry is
    // destroyed.
    if (!All && --d.Countdown >= 1) {
      Doomed[kept++] = d;
      continue;
    }
    if (LogicalDevice) {
      // The view goes before the image it looks at, and the image before the memory it is bound
      // to.
      if (d.View) vkd.vkDestroyImageView(LogicalDevice, d.View, nullptr);
      if (d.Image) vkd.vkDestroyImage(LogicalDevice, d.Image, nullptr);
      if (d.Memory) vkd.vkFreeMemory(LogicalDevice, d.Memory, nullptr);
    }
  }
  Doomed.resize(kept);
}

// The device keeps only a pointer, so that BeginFrame can reset the buffer. It does not own it,
// and the buffer must be taken off the list before it is destroyed.
void TKavoRHIDeviceVulkan::AddStreamBuffer(TKavoRHIStreamBufferVulkan* StreamBuffer) {
  StreamBuffers.push_back(StreamBuffer);
}

// A pointer not on the list is ignored, so it does not matter if the list was already cleared by
// ReleaseAll.
void TKavoRHIDeviceVulkan::RemoveStreamBuffer(TKavoRHIStreamBufferVulkan* StreamBuffer) {
  auto it = std::find(StreamBuffers.begin(), StreamBuffers.end(), StreamBuffer);
  if (it != StreamBuffers.end()) StreamBuffers.erase(it);
}

// An index outside the chain gives a null view rather than a read past the end.
VkImageView TKavoRHIDeviceVulkan::SwapchainImageView(int32_t Index) const {
  if (Index < 0 || size_t(Index) >= SwapchainImageViews.size()) return VK_NULL_HANDLE;
  return SwapchainImageViews[size_t(Index)];
}

// ---------------------------------------------------------------- swapchain

bool TKavoRHIDeviceVulkan::CreateSwapchain() {
  // Expects no chain to exist: the views and semaphores below are appended, so RebuildSwapchain
  // destroys the old ones first. A failure part way leaves what was made in the members, where
  // DestroySwapchain finds it.
  VkSurfaceCapabilitiesKHR caps;
  if (vki.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(PhysicalDevice, Surface, &caps) != VK_SUCCESS)
    return Fail("the window will not say what it can carry");
  uint32_t n = 0;
  vki.vkGetPhysicalDeviceSurfaceFormatsKHR(PhysicalDevice, Surface, &n, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(n);
  if (n) vki.vkGetPhysicalDeviceSurfaceFormatsKHR(PhysicalDevice, Surface, &n, formats.data());
  // The second call may deliver fewer entries than the first announced, and the surplus would be
  // empty records.
  formats.resize(n);
  if (formats.empty()) return Fail("the window offers no format at all");
  // The surface's first format is the fallback. Otherwise the first plain 8-bit format in the
  // surface's own order is taken; these are formats that ToRGBA can read back.
  VkSurfaceFormatKHR format = formats[0];
  for (const auto& f : formats)
    if (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) {
      format = f;
      break;
    }

  VkExtent2D extent = caps.currentExtent;
  // This special width means that the window takes its size from the chain, as on Wayland, so the
  // requested size counts, held within the surface's limits: a request of 5000 with a largest
  // width of 4096 gives 4096. In all other cases the surface dictates the extent and the request
  // is not used.
  if (caps.currentExtent.width == 0xFFFFFFFFu) {
    extent.width = std::clamp(uint32_t(std::max(RequestedWidth, 0)), caps.minImageExtent.width, caps.maxImageExtent.width);
    extent.height = std::clamp(uint32_t(std::max(RequestedHeight, 0)), caps.minImageExtent.height, caps.maxImageExtent.height);
  }
  // A window without area cannot have a chain. The upper bound is there because the size is stored
  // as int32_t further down.
  if (extent.width < 1 || extent.height < 1 || extent.width > INT32_MAX || extent.height > INT32_MAX)
    return Fail("the window has no size to draw into");

  // One more than the least the driver needs, so that acquiring does not have to wait for it to
  // let go of one. A largest count of 0 means no limit: a least of 2 without limit gives 3, while
  // a least and largest of 3 stays at 3.
  uint32_t images = caps.minImageCount + 1;
  if (caps.maxImageCount != 0) images = std::min(images, caps.maxImageCount);

  uint32_t modeCount = 0;
  vki.vkGetPhysicalDeviceSurfacePresentModesKHR(PhysicalDevice, Surface, &modeCount, nullptr);
  std::vector<VkPresentModeKHR> modes(modeCount);
  if (modeCount) vki.vkGetPhysicalDeviceSurfacePresentModesKHR(PhysicalDevice, Surface, &modeCount, modes.data());
  modes.resize(modeCount);
  auto offered = [&](VkPresentModeKHR m) { return std::find(modes.begin(), modes.end(), m) != modes.end(); };
  // FIFO is the mode that every Vulkan surface has to offer, so it needs no test. The others are
  // tried in order of preference: newest picture wins, then newest at each refresh, then FIFO that
  // shows a late picture at once.
  VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
  if (offered(VK_PRESENT_MODE_MAILBOX_KHR)) mode = VK_PRESENT_MODE_MAILBOX_KHR;
  else if (HasFifoLatestReady && offered(KavoVkPresentModeFifoLatestReady)) mode = KavoVkPresentModeFifoLatestReady;
  else if (offered(VK_PRESENT_MODE_FIFO_RELAXED_KHR)) mode = VK_PRESENT_MODE_FIFO_RELAXED_KHR;
  // Replacing a waiting picture by a newer one takes three images: one on the screen, one waiting,
  // one being drawn. A least of 1 gives 2 above and is raised to 3 here, unless the surface allows
  // no more than 2.
  if (mode == VK_PRESENT_MODE_MAILBOX_KHR || mode == KavoVkPresentModeFifoLatestReady) {
    images = std::max(images, 3u);
    if (caps.maxImageCount != 0) images = std::min(images, caps.maxImageCount);
  }
  // Kept so that BeginFrame can report it with the first frame.
  PresentMode = mode;

  VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  ci.surface = Surface;
  ci.minImageCount = images;
  ci.imageFormat = format.format;
  ci.imageColorSpace = format.colorSpace;
  ci.imageExtent = extent;
  ci.imageArrayLayers = 1;
  // Copying out of the images lets a frame be read back (tests, screenshots) when asked for.
  ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
  // One queue family both draws and presents, so the images never change owner.
  ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ci.preTransform = caps.currentTransform;
  // Stands only if the surface supports none of the modes tried below. Opaque comes first, so that
  // where it is offered the alpha left in the picture does not let the desktop show through.
  ci.compositeAlpha = VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR;
  for (VkCompositeAlphaFlagBitsKHR a : {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
                                        VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR})
    if (caps.supportedCompositeAlpha & a) {
      ci.compositeAlpha = a;
      break;
    }
  ci.presentMode = mode;
  ci.clipped = VK_TRUE;
  const VkResult r = vkd.vkCreateSwapchainKHR(LogicalDevice, &ci, nullptr, &Swapchain);
  if (r != VK_SUCCESS) {
    Swapchain = VK_NULL_HANDLE;
    // The text gathers what was asked for and what the surface allows, since the result code alone
    // rarely tells which value the driver disliked.
    char text[512];
    std::snprintf(text, sizeof text,
                  "no chain of pictures for this window: %s (asked for %u pictures of %d" "x%d, format %d/%d; "
                  "surface allows %u to %u, extent %d" "x%d, usage $%08X, composite $%08X, transform $%08X)",
                  ResultToString(r).c_str(), images, int32_t(extent.width), int32_t(extent.height),
                  int32_t(format.format), int32_t(format.colorSpace), caps.minImageCount, caps.maxImageCount,
                  int32_t(caps.currentExtent.width), int32_t(caps.currentExtent.height),
                  unsigned(caps.supportedUsageFlags), unsigned(caps.supportedCompositeAlpha),
                  unsigned(caps.currentTransform));
    return Fail(text);
  }
  SwapchainFormat = format.format;
  SwapchainColorSpace = format.colorSpace;
  ExtentWidth = int32_t(extent.width);
  ExtentHeight = int32_t(extent.height);
  // The driver may make more images than asked for, so the number is read back and every per-image
  // array is sized by it.
  uint32_t count = 0;
  vkd.vkGetSwapchainImagesKHR(LogicalDevice, Swapchain, &count, nullptr);
  SwapchainImages.resize(count);
  vkd.vkGetSwapchainImagesKHR(LogicalDevice, Swapchain, &count, SwapchainImages.data());
  SwapchainImages.resize(count);
  // A driver may put a picture on the screen before its drawing is done (Mesa's CPU driver under
  // Xvfb shows what the image held before): only after every image of the chain was drawn again
  // is the newest picture surely the one shown.
  PicturesBehind = int32_t(count);
  for (VkImage image : SwapchainImages) {
    VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = SwapchainFormat;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    if (vkd.vkCreateImageView(LogicalDevice, &vi, nullptr, &view) != VK_SUCCESS)
      return Fail("the card would not make a view over a picture of the chain");
    SwapchainImageViews.push_back(view);
  }
  // Not drawn and frame 0 both say that an image holds no picture yet. BackBufferAge and
  // RecordPresentedCopy depend on this after each rebuild.
  SwapchainImageDrawn.assign(SwapchainImages.size(), false);
  SwapchainImageFrame.assign(SwapchainImages.size(), 0);
  // One semaphore for each image and not for each frame slot: presenting gives no sign of when its
  // wait is over, and only getting the same image back from the chain shows that its semaphore can
  // be used again.
  for (size_t i = 0; i < SwapchainImages.size(); ++i) {
    VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkSemaphore s = VK_NULL_HANDLE;
    if (vkd.vkCreateSemaphore(LogicalDevice, &si, nullptr, &s) != VK_SUCCESS)
      return Fail("the card would not make a semaphore for a picture of the chain");
    RenderFinished.push_back(s);
  }
  // Cleared only on full success. After a failed rebuild it stays set, and the next BeginFrame
  // tries once more.
  NeedsRebuild = false;
  return true;
}

// The card must be idle when this is called; it does not wait by itself. It copes with a chain
// that was only partly built.
void TKavoRHIDeviceVulkan::DestroySwapchain() {
  if (!LogicalDevice || !vkd.vkDestroyImageView) return;
  for (VkImageView v : SwapchainImageViews) vkd.vkDestroyImageView(LogicalDevice, v, nullptr);
  SwapchainImageViews.clear();
  // The images belong to the swapchain and vanish with it, so only the list is emptied, while the
  // views and semaphores were made here and are destroyed one by one.
  SwapchainImages.clear();
  SwapchainImageDrawn.clear();
  SwapchainImageFrame.clear();
  for (VkSemaphore s : RenderFinished) vkd.vkDestroySemaphore(LogicalDevice, s, nullptr);
  RenderFinished.clear();
  if (Swapchain) vkd.vkDestroySwapchainKHR(LogicalDevice, Swapchain, nullptr);
  Swapchain = VK_NULL_HANDLE;
}

// Destroys the old chain completely before making the new one, because a window surface cannot
// carry two live chains. The wait comes first, as frames in flight may still be drawing into the
// old images.
bool TKavoRHIDeviceVulkan::RebuildSwapchain() {
  if (!Initialized) return false;
  WaitIdle();
  // The back buffer was built from the chain's images, so it lets go of them before
  // DestroySwapchain takes them away, and is built again only once the new chain stands.
  BackBuffer->ReleaseSurfaces();
  DestroySwapchain();
  BuiltWidth = RequestedWidth;
  BuiltHeight = RequestedHeight;
  if (!CreateSwapchain()) return false;
  BackBuffer->BuildFromSwapchain();
  ++SwapchainRebuilds;
  return true;
}

// Only notes the request; the chain is rebuilt at the start of the next frame, where no frame is
// being recorded. A size without area, as from a minimised window, leaves the last good request in
// place. Before Initialize the numbers are stored and used for the first chain.
void TKavoRHIDeviceVulkan::Resize(int32_t Width, int32_t Height) {
  if (Width > 0 && Height > 0) {
    RequestedWidth = Width;
    RequestedHeight = Height;
  }
  // The mark is set here but never taken back: going from 800 by 600 to 1000 by 600 and back
  // before the next frame still causes one rebuild.
  if (Initialized && (RequestedWidth != BuiltWidth || RequestedHeight != BuiltHeight)) NeedsRebuild = true;
}

// Waits for the slot, gets an image and opens the slot's command buffer. Null means there is
// nothing to draw into this time; the slot does not advance and the caller tries again with a
// later frame. The object returned is the same for every frame and belongs to the device.
TKavoRHICommandBuffer* TKavoRHIDeviceVulkan::BeginFrame() {
  if (!Initialized) return nullptr;
  // Said with the first frame: a device made and then not chosen (one that draws on the
  // processor) says nothing of the pictures it would have shown.
  if (!PresentModeReported) {
    PresentModeReported = true;
    const VkPresentModeKHR mode = PresentMode;
    KavoConsoleWriteln(mode == VK_PRESENT_MODE_MAILBOX_KHR ? "Vulkan: pictures go out without queueing, the newest one wins"
                       : mode == KavoVkPresentModeFifoLatestReady
                           ? "Vulkan: at every turn of the screen the newest finished picture goes out"
                       : mode == VK_PRESENT_MODE_FIFO_RELAXED_KHR
                           ? "Vulkan: pictures queue for the screen, a late one goes out at once"
                           : "Vulkan: pictures queue for the screen, this driver offers nothing quicker");
  }
  // Counts attempts, including those that end in null below. It starts counting before any image
  // is stamped with it, which leaves 0 free to mean "never drawn".
  ++FrameCounter;
  const size_t slot = size_t(FrameIndex);
  // Once this fence is signalled the card is finished with the slot's previous frame, and its
  // command buffer and descriptor pool may be reused. With two slots the processor can thus be at
  // most two frames ahead.
  vkd.vkWaitForFences(LogicalDevice, 1, &Fences[slot], VK_TRUE, UINT64_MAX);
  if (NeedsRebuild) {
    if (!RebuildSwapchain()) return nullptr;
    NeedsRebuild = false;
  }
  // The index comes back at once, though the image may still be on its way from the screen. The
  // semaphore tells the card when it is free, and EndFrame makes the submission wait for it.
  const VkResult r = vkd.vkAcquireNextImageKHR(LogicalDevice, Swapchain, UINT64_MAX, ImageAcquired[slot],
                                               VK_NULL_HANDLE, &ImageIndex);
  // No image was handed out and the fence has not been reset yet, so returning here leaves the
  // slot as it was.
  if (r == VK_ERROR_OUT_OF_DATE_KHR) {
    NeedsRebuild = true;
    return nullptr;
  }
  // Here an image was acquired and has to be used, so the frame goes on as usual and the rebuild
  // waits for the next one.
  if (r == VK_SUBOPTIMAL_KHR) {
    NeedsRebuild = true;
  } else if (r != VK_SUCCESS) {
    LastError = "the chain would not hand out a picture to draw into";
    return nullptr;
  }
  // Reset only now that the frame is certain to be recorded. Done before the early returns above,
  // it would leave a fence that no submission signals, and the next wait on it would not end.
  vkd.vkResetFences(LogicalDevice, 1, &Fences[slot]);
  // Takes back every descriptor set of this slot's last frame at once; the fence wait above has
  // shown that the card no longer reads them.
  vkd.vkResetDescriptorPool(LogicalDevice, DescriptorPools[slot], 0);
  CollectDoomed(false);
  CommandBuffer->CommandBuffer = FrameCommandBuffers[slot];
  // Bindings live as long as the command buffer being recorded.
  CommandBuffer->VertexBound = CommandBuffer->IndexBound = CommandBuffer->TextureBound = false;
  vkd.vkResetCommandBuffer(CommandBuffer->CommandBuffer, 0);
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkd.vkBeginCommandBuffer(CommandBuffer->CommandBuffer, &bi);
  // Each frame fills its stream buffers afresh. This comes after the fence wait, like all other
  // reuse of the slot.
  for (auto* s : StreamBuffers) s->Reset();
  return CommandBuffer.get();
}

// Tells how many frames old the contents of the acquired image are, so that only what changed
// since needs drawing. Drawn in frame 10 and acquired again in frame 13, it gives 3. Zero means
// the contents are unknown and everything has to be drawn.
int32_t TKavoRHIDeviceVulkan::BackBufferAge() const {
  if (ImageIndex >= SwapchainImageFrame.size() || SwapchainImageFrame[ImageIndex] == 0) return 0;
  const uint64_t age = FrameCounter - SwapchainImageFrame[ImageIndex];
  // An age of 1000 frames or more is given as 0 too, which costs no more than one full redraw.
  return age >= 1 && age < 1000 ? int32_t(age) : 0;
}

// Copies the frame's back-buffer image into host memory, after every pass that drew into it.
void TKavoRHIDeviceVulkan::RecordPresentedCopy() {
  // Cleared first, so that each early return below leaves no picture rather than that of an older
  // frame.
  PresentedValid = false;
  // An image no pass has drawn into has no picture and is not in the present layout.
  if (ImageIndex >= SwapchainImages.size() || !SwapchainImageDrawn[ImageIndex]) return;
  // Four bytes for each pixel, without padding: 1920 by 1080 takes 8294400 bytes.
  const size_t bytes = size_t(ExtentWidth) * size_t(ExtentHeight) * 4;
  // The buffer is kept from frame to frame and made anew only when the size of the picture
  // changes.
  if (!PresentedCopy || size_t(PresentedCopy->Size) != bytes) {
    PresentedCopy.reset();
    if (bytes > size_t(INT32_MAX)) return;
    PresentedCopy = std::make_unique<TKavoRHIBufferVulkan>(this, rbkVertex, rbuStream, int32_t(bytes), true, nullptr);
  }
  if (!PresentedCopy->Mapped) return;
  VkCommandBuffer cb = CommandBuffer->CommandBuffer;
  const VkImage image = SwapchainImages[ImageIndex];
  // A drawn image is in the present layout at this point. The barrier also makes the copy wait for
  // the drawing before it.
  ImageBarrier(vkd, cb, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 0, 1, 0, 1);
  // The row length and height stay zero, which tells Vulkan that the rows lie tightly packed,
  // matching the size worked out above.
  VkBufferImageCopy c{};
  c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  c.imageExtent = {uint32_t(ExtentWidth), uint32_t(ExtentHeight), 1};
  vkd.vkCmdCopyImageToBuffer(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, PresentedCopy->Buffer, 1, &c);
  // Presenting demands this layout, so the image has to be brought back before the frame is
  // submitted.
  ImageBarrier(vkd, cb, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
               VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, 0, 1, 0, 1);
  // Noted beside the copy because the chain may have been rebuilt with another size or format by
  // the time ReadPixels looks at it.
  PresentedWidth = ExtentWidth;
  PresentedHeight = ExtentHeight;
  PresentedFormat = SwapchainFormat;
  PresentedValid = true;
}

void TKavoRHIDeviceVulkan::EndFrame() {
  // Also covers a BeginFrame that returned null after an earlier frame: the handle was nulled when
  // that frame ended, so nothing is submitted or presented.
  if (!Initialized || !CommandBuffer || !CommandBuffer->CommandBuffer) return;
  // A pass left open would leave the command buffer unable to end.
  CommandBuffer->EndRenderPass();
  // Must follow the end of the pass, as Vulkan forbids this copy inside one, and come before the
  // command buffer is closed.
  if (KeepPresentedPicture) RecordPresentedCopy();
  const size_t slot = size_t(FrameIndex);
  VkCommandBuffer cb = CommandBuffer->CommandBuffer;
  vkd.vkEndCommandBuffer(cb);
  // Only writing colour has to wait for the acquired image; the card may start on the vertex work
  // before that.
  const VkPipelineStageFlags wait = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  si.waitSemaphoreCount = 1;
  si.pWaitSemaphores = &ImageAcquired[slot];
  si.pWaitDstStageMask = &wait;
  si.commandBufferCount = 1;
  si.pCommandBuffers = &cb;
  si.signalSemaphoreCount = 1;
  // Chosen by image and not by slot, to match the semaphores that CreateSwapchain made, one for
  // each image. The present call below waits on the same one.
  si.pSignalSemaphores = &RenderFinished[ImageIndex];
  // The slot's fence is signalled when this work is done, which is what the next BeginFrame with
  // this slot waits for.
  if (vkd.vkQueueSubmit(Queue, 1, &si, Fences[slot]) != VK_SUCCESS) {
    LastError = "the card would not take the picture";
    CommandBuffer->CommandBuffer = VK_NULL_HANDLE;
    PresentedValid = false;
    // Nothing will signal this slot's fence or wait on its acquired semaphore: both are made
    // anew (the fence signalled) so that the next frame does not wait for ever, and the chain,
    // which still lends out the acquired picture, is rebuilt.
    WaitIdle();
    RecreateFrameSlot(int32_t(slot));
    NeedsRebuild = true;
    return;
  }
  VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  pi.waitSemaphoreCount = 1;
  pi.pWaitSemaphores = &RenderFinished[ImageIndex];
  pi.swapchainCount = 1;
  pi.pSwapchains = &Swapchain;
  pi.pImageIndices = &ImageIndex;
  // Stamped with this frame's number for BackBufferAge. If no pass drew into the image, 0 is
  // written, so an undrawn picture is not taken for a usable one.
  if (ImageIndex < SwapchainImageFrame.size())
    SwapchainImageFrame[ImageIndex] = ImageIndex < SwapchainImageDrawn.size() && SwapchainImageDrawn[ImageIndex] ? FrameCounter : 0;
  const VkResult r = vkd.vkQueuePresentKHR(Queue, &pi);
  // The frame is over either way; the new chain is made at the start of the next one.
  if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) NeedsRebuild = true;
  CommandBuffer->CommandBuffer = VK_NULL_HANDLE;
  // Runs 0, 1, 0, 1. It advances only after a submission, so a frame that failed repeats with the
  // same slot.
  FrameIndex = (FrameIndex + 1) % 2;
}

// ---------------------------------------------------------------- read-back

bool TKavoRHIDeviceVulkan::ReadImage(VkImage Image, VkImageLayout Layout, VkFormat Format, int32_t Width,
                                     int32_t Height, std::vector<uint32_t>& Pixels) {
  // A negative size turns into a huge number in the cast, but the test for less than 1 on the next
  // line rejects it before the product is used for anything.
  const size_t bytes = size_t(Width) * size_t(Height) * 4;
  if (!Image || Width < 1 || Height < 1 || bytes > size_t(INT32_MAX)) return false;
  // Host-readable memory that lives only for this call. That is long enough, because EndTransfer
  // returns only when the copy is finished.
  TKavoRHIBufferVulkan staging(this, rbkVertex, rbuStream, int32_t(bytes), true, nullptr);
  if (!staging.Mapped) return false;
  VkCommandBuffer cb = BeginTransfer();
  if (!cb) return false;
  // Starting from the undefined layout would let the card drop the picture, and an image cannot be
  // put back into that layout afterwards. Such an image is therefore treated as one ready for
  // sampling.
  const VkImageLayout from = Layout == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : Layout;
  ImageBarrier(vkd, cb, Image, VK_IMAGE_ASPECT_COLOR_BIT, from, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 0, 1, 0, 1);
  VkBufferImageCopy c{};
  c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  c.imageExtent = {uint32_t(Width), uint32_t(Height), 1};
  vkd.vkCmdCopyImageToBuffer(cb, Image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging.Buffer, 1, &c);
  // Puts back the layout the copy started from, so the layout recorded for the texture still holds
  // for later passes.
  ImageBarrier(vkd, cb, Image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, from, 0, 1, 0, 1);
  EndTransfer(cb);
  return ToRGBA(Format, static_cast<const uint8_t*>(staging.Mapped), size_t(Width) * size_t(Height), Pixels);
}

// Reads back either the kept copy of the last presented frame or, for any other target, its colour
// texture. Width and Height are written only on success. The pixels have red in the lowest byte.
bool TKavoRHIDeviceVulkan::ReadPixels(TKavoRHIRenderTarget* Target, std::vector<uint32_t>& Pixels,
                                      int32_t& Width, int32_t& Height) {
  if (!Target || !Initialized) return false;
  // The copy of the back buffer is made by the card within the frame itself, so its memory holds
  // the picture only once that frame has run to its end.
  WaitIdle();
  if (Target->IsBackBuffer) {
    // There is a picture only if KeepPresentedPicture was set when the last frame ended and that
    // frame drew into its image. The swapchain image itself is not read, since after presenting it
    // no longer belongs to the program.
    if (!PresentedValid || !PresentedCopy) return false;
    if (!ToRGBA(PresentedFormat, static_cast<const uint8_t*>(PresentedCopy->Mapped),
                size_t(PresentedWidth) * size_t(PresentedHeight), Pixels))
      return false;
    Width = PresentedWidth;
    Height = PresentedHeight;
    return true;
  }
  auto* color = static_cast<TKavoRHITextureVulkan*>(Target->ColorTexture.get());
  // A target without a colour texture, such as one with depth alone, has nothing to read.
  if (!color || !color->Image) return false;
  if (!ReadImage(color->Image, color->CurrentLayout, color->VulkanFormat, color->Width, color->Height, Pixels))
    return false;
  Width = color->Width;
  Height = color->Height;
  return true;
}
