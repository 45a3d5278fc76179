// vexa._vexa: the compiled part of the Python package. It hands out the frames of the shared
// frame player (the frames and delays vexaconv writes) one at a time as NumPy arrays, and
// releases the interpreter lock while the engine decodes, so that threads decoding different
// files run at the same time. The pure-Python part (vexa/__init__.py) builds the public API
// on it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "libvexa.h"
#include "playback.h"

namespace py = pybind11;

namespace {

// Players alive now: a debugging aid for leak checks from Python.
std::atomic<long> iLiveplayers{0};

struct Frame {
  py::object oImage;  // (height, width, channels) uint8
  uint32_t iIndex = 0, iTimems = 0, iDelayms = 0;
  uint32_t iX = 0, iY = 0, iWidth = 0, iHeight = 0;
};

std::string chunk_text(uint32_t iChunk) {
  if (iChunk == 0) return "";
  const char aName[4] = {char(iChunk >> 24), char(iChunk >> 16), char(iChunk >> 8), char(iChunk)};
  return std::string(aName, 4);
}

// One play of a datastream, from a file or from bytes kept alive beside it.
class Frames {
 public:
  Frames(const std::string& zName, py::object oSource, bool bPath,
         const vexaconv::PlayOptions& sOptions)
      : oData(bPath ? py::object() : oSource) {
    if (bPath) {
      std::string zPath = py::cast<std::string>(oSource);
      py::gil_scoped_release sUnlocked;
      pPlayer = std::make_unique<vexaconv::Player>(zName, zPath, sOptions);
    } else {
      char* pBytes = nullptr;
      Py_ssize_t iSize = 0;
      if (PyBytes_AsStringAndSize(oData.ptr(), &pBytes, &iSize) != 0) throw py::error_already_set();
      py::gil_scoped_release sUnlocked;
      pPlayer = std::make_unique<vexaconv::Player>(zName, reinterpret_cast<const uint8_t*>(pBytes),
                                                   size_t(iSize), sOptions);
    }
    iLiveplayers++;
  }
  ~Frames() { release(); }
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;

  // The next frame, its pixels copied when bPixels; nullptr at the end. A failure raises
  // vexa.Error, and the player is gone either way once the play ends.
  std::unique_ptr<Frame> advance(bool bPixels) {
    if (bBusy) throw py::value_error("the frames of this play are already being read");
    if (!pPlayer) return nullptr;
    vexaconv::PlayedFrame sPlayed;
    bool bGot;
    {
      bBusy = true;
      struct Idle {
        bool& b;
        ~Idle() { b = false; }
      } sIdle{bBusy};
      py::gil_scoped_release sUnlocked;
      bGot = pPlayer->next(sPlayed);
    }
    sInfo = pPlayer->info();
    if (!bGot) {
      finish();
      return nullptr;
    }
    auto pFrame = std::make_unique<Frame>();
    pFrame->iIndex = sPlayed.iIndex;
    pFrame->iTimems = sPlayed.iTimems;
    pFrame->iDelayms = sPlayed.iDelayms;
    pFrame->iX = sPlayed.iX;
    pFrame->iY = sPlayed.iY;
    pFrame->iWidth = sPlayed.iWidth;
    pFrame->iHeight = sPlayed.iHeight;
    iHanded++;
    iTotalms += sPlayed.iDelayms;
    if (bPixels) {
      const vexaconv::Image& sCanvas = *sPlayed.pCanvas;
      py::array_t<uint8_t> aImage({py::ssize_t(sCanvas.iHeight), py::ssize_t(sCanvas.iWidth),
                                   py::ssize_t(sCanvas.iChannels)});
      std::memcpy(aImage.mutable_data(), sCanvas.aPixels.data(), sCanvas.aPixels.size());
      pFrame->oImage = std::move(aImage);
    } else {
      pFrame->oImage = py::none();
    }
    return pFrame;
  }

  py::object next_frame() {
    std::unique_ptr<Frame> pFrame = advance(true);
    if (!pFrame) throw py::stop_iteration();
    return py::cast(std::move(pFrame));
  }

  // The delays of the frames still to come, without their pixels.
  py::list rest_delays() {
    py::list aDelays;
    while (std::unique_ptr<Frame> pFrame = advance(false)) aDelays.append(pFrame->iDelayms);
    return aDelays;
  }

  // What vexaconv --info prints, once the rest of the play has run.
  std::string describe(const std::string& zName) {
    while (advance(false)) {
    }
    return vexaconv::info_text(zName, sInfo, iHanded, iTotalms);
  }

  void close() {
    if (bBusy) throw py::value_error("the frames of this play are being read");
    release();
  }

  const vexaconv::Playback& info() const { return sInfo; }
  bool done() const { return !pPlayer; }

 private:
  void finish() {
    const bool bFailed = pPlayer->failed();
    vexaconv::PlayError sError = pPlayer->error();
    std::string zLines = pPlayer->error_lines();
    close();
    if (!bFailed) return;
    py::object oClass = py::module_::import("vexa").attr("Error");
    py::object oError = oClass(sError.zMessage, sError.iCode, sError.iSeverity,
                               chunk_text(sError.iChunk), sError.iSequence, zLines);
    PyErr_SetObject(oClass.ptr(), oError.ptr());
    throw py::error_already_set();
  }

  void release() {
    if (pPlayer) {
      pPlayer.reset();
      iLiveplayers--;
    }
    oData = py::object();
  }

  py::object oData;  // the bytes the player reads from, kept alive as long as it
  std::unique_ptr<vexaconv::Player> pPlayer;
  vexaconv::Playback sInfo;  // as the player last said, read while the lock is held
  bool bBusy = false;
  size_t iHanded = 0;
  uint64_t iTotalms = 0;
};

std::unique_ptr<Frames> make_frames(const std::string& zName, py::object oSource, bool bPath,
                                    py::object oBackground, uint32_t iMaxframes,
                                    py::object oMemorylimit) {
  vexaconv::PlayOptions sOptions;
  if (!oBackground.is_none()) {
    sOptions.bBackground = true;
    sOptions.iBackground = py::cast<uint32_t>(oBackground);
  }
  sOptions.iMaxframes = iMaxframes;
  if (!oMemorylimit.is_none()) {
    sOptions.bMemorylimit = true;
    sOptions.iMemorylimit = py::cast<uint64_t>(oMemorylimit);
  }
  return std::make_unique<Frames>(zName, std::move(oSource), bPath, sOptions);
}

py::dict text_of(const vexaconv::Playback& p) {
  py::dict d;
  for (const vexaconv::TextChunk& t : p.aTexts)
    d[py::str(t.zKeyword)] = py::str(t.zText);  // a keyword given again replaces the first
  return d;
}

}  // namespace

PYBIND11_MODULE(_vexa, m) {
  m.doc() = "Frames of MNG, PNG and JNG datastreams from libvexa's frame player.";

  py::class_<Frame>(m, "Frame", "One frame as shown: the whole canvas and its timing.")
      .def_readonly("image", &Frame::oImage,
                    "the canvas, uint8 of shape (height, width, 4) RGBA, or (height, width, 3) "
                    "RGB with a background colour")
      .def_readonly("index", &Frame::iIndex, "from 0")
      .def_readonly("time_ms", &Frame::iTimems, "when the frame starts")
      .def_readonly("delay_ms", &Frame::iDelayms, "how long it stays")
      .def_property_readonly(
          "box", [](const Frame& f) { return py::make_tuple(f.iX, f.iY, f.iWidth, f.iHeight); },
          "(x, y, width, height) of the part that differs from the frame before")
      .def("__repr__", [](const Frame& f) {
        return "<vexa.Frame " + std::to_string(f.iIndex) + " at " + std::to_string(f.iTimems) +
               " ms for " + std::to_string(f.iDelayms) + " ms>";
      });

  py::class_<Frames>(m, "Frames")
      .def(py::init(&make_frames), py::arg("name"), py::arg("source"), py::arg("is_path"),
           py::arg("background"), py::arg("max_frames"), py::arg("memory_limit"))
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &Frames::next_frame)
      .def("rest_delays", &Frames::rest_delays)
      .def("describe", &Frames::describe, py::arg("name"))
      .def("close", &Frames::close)
      .def_property_readonly("done", &Frames::done)
      .def_property_readonly("format",
                             [](const Frames& f) { return vexaconv::type_name(f.info().iType); })
      .def_property_readonly("width", [](const Frames& f) { return f.info().iWidth; })
      .def_property_readonly("height", [](const Frames& f) { return f.info().iHeight; })
      .def_property_readonly("ticks_per_second", [](const Frames& f) { return f.info().iTicks; })
      .def_property_readonly("frame_count", [](const Frames& f) { return f.info().iFramecount; })
      .def_property_readonly("layer_count", [](const Frames& f) { return f.info().iLayercount; })
      .def_property_readonly("play_time", [](const Frames& f) { return f.info().iPlaytime; })
      .def_property_readonly("simplicity", [](const Frames& f) { return f.info().iSimplicity; })
      .def_property_readonly("endless", [](const Frames& f) { return f.info().bEndless; })
      .def_property_readonly("truncated", [](const Frames& f) { return f.info().bTruncated; })
      .def_property_readonly("text", [](const Frames& f) { return text_of(f.info()); });

  m.def(
      "live_players", [] { return iLiveplayers.load(); },
      "players alive now (a leak check for tests)");
  m.def("engine_version", [] { return std::string(vexa_version_text()); });
}
