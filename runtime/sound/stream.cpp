// Stream sounds: up to three decoded sources played through one 6-second
// ring buffer that the message pump keeps filled 3 to 4 seconds ahead of the
// play cursor.
#include <string.h>

#include "runtime/core/alloc.h"
#include "runtime/core/api_internal.h"
#include "runtime/core/log.h"
#include "runtime/sound/sound_internal.h"

namespace qx {

// A WAVE image in two pieces: its header here, its samples in a play buffer.
struct HeldWave {
  // Holds the WAVE header built for the samples, with its RIFF and data sizes patched;
  // AddStreamSoundHeld refuses any header longer than this array.
  uint8_t header[kWaveFormatBytes + 28];
  size_t headerSize;
  const uint8_t* pcm;
  // The reader treats the header and the buffer's samples as one image of this many bytes, and
  // position is an offset into that image.
  size_t size;  // header and samples
  size_t position;
  int eof;
};

namespace {

// Sentinels of the list of stream sounds; the list runs from g_streamHead.next up to g_streamTail,
// and UpdateStreamSounds walks it.
HandleListNode g_streamHead, g_streamTail;

// Reads as a memory stream over the whole image would.
int64_t HeldTell(void* h) { return static_cast<int64_t>(static_cast<HeldWave*>(h)->position); }

// Only a successful seek clears the end flag.
int HeldSeek(void* h, int64_t offset, int origin) {
  HeldWave* w = static_cast<HeldWave*>(h);
  if (!MemorySeekPosition(w->position, w->size, offset, origin, &w->position)) return -1;
  w->eof = 0;
  return 0;
}

// Reads span the seam between the two pieces. With headerSize 44, position 40 and 10 bytes to
// read, 4 bytes come from header[40..43] and 6 from pcm[0..5], since 40 + 4 - 44 = 0.
size_t HeldRead(void* buffer, size_t size, size_t count, void* h) {
  HeldWave* w = static_cast<HeldWave*>(h);
  // A read at or past the end sets the end flag and returns 0 items.
  if (w->position >= w->size) {
    w->eof = 1;
    return 0;
  }
  size_t bytes = 0;
  // MemoryReadCount limits the read to the bytes left and gives both the item count to return and
  // the byte count to copy.
  const size_t result = MemoryReadCount(w->size - w->position, size, count, &bytes);
  if (bytes == 0) return result;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  if (w->position < w->headerSize) {
    done = w->headerSize - w->position < bytes ? w->headerSize - w->position : bytes;
    memcpy(out, w->header + w->position, done);
  }
  if (done < bytes) memcpy(out + done, w->pcm + (w->position + done - w->headerSize), bytes - done);
  w->position += bytes;
  w->eof = 0;
  return result;
}

// Reports the end only after a read that found nothing left, not merely when position equals size.
int HeldEof(void* h) { return static_cast<HeldWave*>(h)->eof ? -1 : 0; }
int HeldIdleCheck(void*) { return 1; }
// The source frees the HeldWave and releases the buffer in CloseSource.
int HeldClose(void*) { return 0; }  // the source frees it

const StreamOps kHeldWaveOps = {HeldTell, HeldSeek, HeldRead, HeldEof, HeldIdleCheck, HeldClose};

// A sharedOwner of -1 means the sound uses its own ring. Otherwise the owner is looked up again on
// each call, and callers check it for null.
SoundRecord* RingOwner(SoundRecord* r) {
  return r->stream.sharedOwner == -1 ? r : GetSoundRecord(r->stream.sharedOwner);
}

// Several sounds can share one ring, and only the one whose handle is bound to it may fill, stop
// or query it.
bool Bound(int handle, SoundRecord* r) {
  SoundRecord* owner = RingOwner(r);
  return owner && owner->buffers[0].inUse && owner->stream.boundHandle == handle;
}

// Formats are compared in their packed byte form, so every packed field must match.
bool SameFormat(const WaveFormat& a, const WaveFormat& b) {
  uint8_t pa[kWaveFormatBytes], pb[kWaveFormatBytes];
  PackWaveFormat(a, pa);
  PackWaveFormat(b, pb);
  return memcmp(pa, pb, kWaveFormatBytes) == 0;
}

// The source is zeroed afterwards, so its fields read as empty (file 0, no data) once it is
// closed.
void CloseSource(StreamSource* s) {
  SoundDecoderClose(&s->decoder);
  if (s->memory) MemoryStreamOps().Close(s->memory);
  MemFree(s->data);
  MemFree(s->heldWave);
  if (s->held) SoundOut().ReleaseBuffer(s->held);
  if (s->file) Files().FileClose(s->file);
  memset(s, 0, sizeof *s);
}

// Reads a whole stream into a block from MemAlloc.
uint8_t* ReadWholeStream(const StreamOps& ops, void* handle, size_t* size) {
  // Origin 2 moves to the end to measure the length, and origin 0 goes back to the start. A length
  // of 0 or less is reported the same way as a failed allocation.
  ops.Seek(handle, 0, 2);
  int64_t length = ops.Tell(handle);
  ops.Seek(handle, 0, 0);
  uint8_t* data = length > 0 ? static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(length))) : nullptr;
  if (!data) {
    LogWrite("ストリームの読み込みに必要なメモリの確保に失敗しました");
    return nullptr;
  }
  *size = ops.Read(data, 1, static_cast<size_t>(length), handle);
  return data;
}

int KeepSource(StreamSource* s, uint8_t* file, size_t size);

// Opens the source's decoder over its own copy (types 0 and 2) or over the
// given stream (type 3). 0 or -1, with nothing left allocated on failure.
int OpenSource(StreamSource* s, const StreamOps& ops, void* handle) {
  // Type 3 decodes straight from the caller's stream and makes no copy, so that stream must stay
  // open for the life of the source.
  if (s->sourceType == 3) {
    if (SoundDecoderOpen(&s->decoder, ops, handle) == 0) return 0;
    LogWrite("音声データのオープンに失敗しました");
    return -1;
  }
  size_t size = 0;
  uint8_t* file = ReadWholeStream(ops, handle, &size);
  if (!file) return -1;
  // Type 0 is fully decoded to PCM and wrapped as a WAVE image, so playback reads plain samples.
  // Type 2 keeps the encoded bytes and decodes them as it plays.
  if (s->sourceType == 0) {
    // Decoded once, kept as a WAVE image of the PCM.
    MemoryStream* memory = OpenMemoryStream(file, size);
    SoundDecoder decoder;
    if (!memory || SoundDecoderOpen(&decoder, MemoryStreamOps(), memory) != 0) {
      if (memory) MemoryStreamOps().Close(memory);
      MemFree(file);
      LogWrite("音声データのオープンに失敗しました");
      return -1;
    }
    uint8_t* pcm = nullptr;
    size_t pcmSize = 0;
    WaveFormat format;
    int decoded = SoundDecoderDecodeAll(&decoder, &pcm, &pcmSize, &format);
    SoundDecoderClose(&decoder);
    MemoryStreamOps().Close(memory);
    MemFree(file);
    if (decoded != 0) {
      LogWrite("音声データの読み込みに失敗しました");
      return -1;
    }
    file = BuildWaveImage(format, static_cast<int>(kWaveFormatBytes), pcm, pcmSize, &size);
    MemFree(pcm);
    if (!file) {
      LogWrite("音声データの変換に失敗しました");
      return -1;
    }
  }
  return KeepSource(s, file, size);
}

// Gives the source its in-memory copy (from MemAlloc, freed with the source)
// and opens the decoder over it. 0 or -1, with the copy freed on failure.
int KeepSource(StreamSource* s, uint8_t* file, size_t size) {
  // On failure the source is zeroed as well as the copy freed, so the caller has nothing left to
  // close.
  s->data = file;
  s->size = size;
  s->memory = OpenMemoryStream(file, size);
  if (!s->memory || SoundDecoderOpen(&s->decoder, MemoryStreamOps(), s->memory) != 0) {
    if (s->memory) MemoryStreamOps().Close(s->memory);
    MemFree(file);
    memset(s, 0, sizeof *s);
    LogWrite("音声データのオープンに失敗しました");
    return -1;
  }
  return 0;
}

// Going back to the first source and clearing setUp makes the next Prepare seek the decoder to the
// start and fill the ring afresh.
void Rewind(StreamState& st) {
  st.current = 0;
  st.loopCounter = 0;
  st.sourcePosition = 0;
  st.playedBytes = 0;
  st.looped = 0;
  st.endReached = 0;
  st.setUp = 0;
}

// Silence is 127 for 8-bit samples and 0 for any other width.
int SilenceByte(const SoundRecord* r) { return r->format.BitsPerSample == 8 ? 127 : 0; }

// The current source has delivered everything: loop it, hand over to the
// next source, or end (tail) / go back to the first source (play type 3).
void EndOfSource(SoundRecord* r, int64_t dataEnd) {
  // A source with loopCount n plays 1 + n passes. With n = 1, the first end gives counter 1, which
  // is not above 1, so it seeks to loopStart. The second end gives 2, which moves on to the next
  // source. With -1 it never moves on.
  StreamState& st = r->stream;
  st.loopCounter++;
  StreamSource* s = &st.sources[st.current];
  if (st.loopCounter > s->loopCount && s->loopCount != -1) {
    st.loopCounter = 0;
    if (st.current + 1 < st.sourceCount) {
      st.current++;
    } else if (r->playType != 3) {
      // The decoder stays at its end, so a resumed play ends again at once.
      st.endReached = 1;
      // Tail mode marks the ring offset where the data stops and the cursor at that moment, and
      // UpdateStreamSound stops the ring once the cursor covers that distance.
      st.tail = 1;
      st.tailEnd = dataEnd;
      st.tailStart = static_cast<int64_t>(st.lastCursor);
      return;
    } else {
      st.endReached = 1;
      st.looped = 1;
      // Play type 3 goes back to source 0. The counter is 0, so the source starts from sample 0
      // rather than from loopStart.
      st.current = 0;
    }
  }
  s = &st.sources[st.current];
  // Only a repeat pass of the same source starts at loopStart, and sourcePosition is kept in
  // bytes, that is samples times BlockAlign.
  const int64_t start = st.loopCounter > 0 ? s->loopStart : 0;
  SoundDecoderSeek(&s->decoder, start);
  st.sourcePosition = start * r->format.BlockAlign;
}

// Fills one locked part of the ring that starts at ring offset `offset`.
void FillPart(SoundRecord* r, uint8_t* p, size_t size, int64_t offset) {
  StreamState& st = r->stream;
  size_t done = 0;
  int emptyEnds = 0;
  // The loop ends when the part is full or when tail mode has begun, and whatever is left is
  // filled with silence.
  while (done < size && !st.tail) {
    size_t got = SoundDecoderRead(&st.sources[st.current].decoder, p + done, size - done);
    if (got == 0) {
      // Sources that give nothing at all would loop here for ever.
      if (++emptyEnds > st.sourceCount + 1) break;
      // The end is recorded as a ring offset, reduced by ringSize because a part can end exactly
      // at the ring's end.
      EndOfSource(r, (offset + static_cast<int64_t>(done)) % st.ringSize);
      continue;
    }
    emptyEnds = 0;
    done += got;
    st.sourcePosition += static_cast<int64_t>(got);
  }
  if (done < size) memset(p + done, SilenceByte(r), size - done);
}

// If the lock fails nothing is written and W does not move.
void WriteRing(SoundRecord* r, PlatformSoundBuffer* ring, int64_t bytes, bool silence) {
  StreamState& st = r->stream;
  const PlatformSoundOps& out = SoundOut();
  const int64_t fourSeconds = 4 * static_cast<int64_t>(r->format.AvgBytesPerSec);
  if (bytes <= 0) return;
  void* part1;
  size_t size1;
  void* part2;
  size_t size2;
  if (out.Lock(ring, static_cast<size_t>(st.write), static_cast<size_t>(bytes), &part1, &size1, &part2, &size2) != 0)
    return;
  if (silence) {
    memset(part1, SilenceByte(r), size1);
    if (part2) memset(part2, SilenceByte(r), size2);
  } else {
    FillPart(r, static_cast<uint8_t*>(part1), size1, st.write);
    // A lock that wraps past the ring's end gives a second part that starts at ring offset 0.
    if (part2) FillPart(r, static_cast<uint8_t*>(part2), size2, 0);
  }
  out.Unlock(ring);
  st.write = (st.write + bytes) % st.ringSize;
  // V is kept 4 seconds behind W and made non-negative. With ring 6 s and W at 1 s, V is (1 - 4)
  // mod 6 = 3 s.
  st.guard = ((st.write - fourSeconds) % st.ringSize + st.ringSize) % st.ringSize;
}

// Forward distance from a to b on the ring.
int64_t Ahead(int64_t a, int64_t b, int64_t ringSize) { return ((b - a) % ringSize + ringSize) % ringSize; }

// Does nothing unless this sound is bound and not yet set up. The -800 in W marks that no fill has
// been made yet, so the UpdateStreamSound call below, made while the ring is stopped, writes the
// first 4 seconds.
void Prepare(int handle, SoundRecord* r) {
  StreamState& st = r->stream;
  if (!Bound(handle, r) || st.setUp) return;
  SoundOut().SetPlayCursor(StreamRing(r), 0);
  st.write = -800;
  st.guard = -1;
  st.tail = 0;
  st.lastCursor = 0;
  // The decoder is placed back at the sample where the source left off, or at its start after a
  // Rewind.
  SoundDecoderSeek(&st.sources[st.current].decoder, st.sourcePosition / r->format.BlockAlign);
  st.setUp = 1;
  UpdateStreamSound(handle);
}

}  // namespace

void StreamListInit() { HandleListInit(&g_streamHead, &g_streamTail); }

void StreamListAdd(SoundRecord* r, int handle) { HandleListAdd(&g_streamHead, &r->stream.node, handle, r); }

// A null prev means the sound is not in the list; clearing the links makes a second removal do
// nothing.
void StreamListRemove(SoundRecord* r) {
  if (r->stream.node.prev) HandleListRemove(&r->stream.node);
  r->stream.node.prev = r->stream.node.next = nullptr;
}

// Returns null when the owner is gone or has no play buffer yet.
PlatformSoundBuffer* StreamRing(SoundRecord* r) {
  SoundRecord* owner = RingOwner(r);
  return owner && owner->buffers[0].inUse ? owner->buffers[0].buffer : nullptr;
}

void ReleaseStreamSound(SoundRecord* r) {
  // Taken off the list first, so UpdateStreamSounds no longer visits the sound.
  StreamListRemove(r);
  for (int i = 0; i < r->stream.sourceCount; ++i) CloseSource(&r->stream.sources[i]);
  r->stream.sourceCount = 0;
}

namespace {

// Adds a source to a sound: the checks, then `open` fills the source, then
// the sound takes the source's format and gets or shares its ring.
template <typename Open>
int AddSource(int loopCount, int handle, int sourceType, int* ownsData, int unionHandle, Open open) {
  // The checks on the count, type and playing state apply only once the sound already has sources
  // or buffers; a fresh record skips them.
  if (!SoundSystemUp()) return -1;
  SoundRecord* r = GetSoundRecord(handle);
  if (!r) return -1;
  StreamState& st = r->stream;
  if (st.sourceCount > 0 || r->bufferCount > 0) {
    if (!r->isStream) {
      LogWrite("ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
      return -1;
    }
    if (CheckStreamSoundPlaying(handle) == 1) {
      LogWrite("既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
      return -1;
    }
    if (st.sourceCount >= kMaxStreamSources) {
      LogWrite("ストリーム風サウンドの制御データ領域がいっぱいです\n");
      return -1;
    }
  }
  // Only types 0, 2 and 3 are accepted. Open leaves the source zeroed when it fails, so there is
  // nothing to close here.
  if (sourceType != 0 && sourceType != 2 && sourceType != 3) return -1;
  StreamSource* s = &st.sources[st.sourceCount];
  memset(s, 0, sizeof *s);
  s->sourceType = sourceType;
  if (open(s) != 0) return -1;

  if (st.sourceCount > 0) {
    // Every source after the first must have the first one's format, because they all play through
    // one ring.
    if (!SameFormat(s->decoder.format, r->format)) {
      CloseSource(s);
      LogWrite("フォーマットの違う音声データは同時に使うことは出来ません");
      return -1;
    }
  } else {
    r->format = s->decoder.format;
    // The ring is shared only with a different stream sound that owns a ring of its own, has it
    // allocated and has the same format. The sharer counts one buffer but allocates none.
    SoundRecord* u = unionHandle == handle ? nullptr : GetSoundRecord(unionHandle);
    if (u && u->isStream && u->stream.sharedOwner == -1 && u->buffers[0].inUse && SameFormat(u->format, r->format)) {
      r->isStream = 1;
      r->bufferCount = 1;
      StreamListAdd(r, handle);
      st.sharedOwner = unionHandle;
      st.ringSize = u->stream.ringSize;
      u->stream.references++;
    } else {
      // The ring holds 6 seconds: 44100 Hz 16-bit stereo at 176400 bytes per second gives 1058400
      // bytes.
      const int64_t ringSize = kStreamRingSeconds * static_cast<int64_t>(r->format.AvgBytesPerSec);
      if (CreateSoundBuffers(r->format, static_cast<size_t>(ringSize), 1, 1, handle) != 0) {
        CloseSource(s);
        return -1;
      }
      st.ringSize = ringSize;
    }
    st.write = -800;
    st.guard = -1;
  }
  // The loop count is stored in 8 bits.
  s->loopCount = static_cast<int8_t>(loopCount);
  st.sourceCount++;
  st.totalSamples = 0;
  // The total is recomputed over all sources, each decoder's length divided by BlockAlign.
  for (int i = 0; i < st.sourceCount; ++i) {
    st.totalSamples += SoundDecoderLength(&st.sources[i].decoder) / r->format.BlockAlign;
  }
  // Only type 3 reads from the caller's stream after this call; the other types have their own
  // copy.
  if (ownsData) *ownsData = sourceType == 3 ? 0 : 1;
  return 0;
}

}  // namespace

int AddSreamSound(const StreamOps& ops, void* streamHandle, int loopCount, int handle, int sourceType, int* ownsData,
                  int unionHandle) {
  return AddSource(loopCount, handle, sourceType, ownsData, unionHandle, [&](StreamSource* s) {
    // The caller's stream is rewound before it is read or decoded.
    ops.Seek(streamHandle, 0, 0);
    return OpenSource(s, ops, streamHandle);
  });
}

// If AddSource fails before calling open, the image is freed here; once KeepSource has it,
// KeepSource frees it on failure.
int AddStreamSoundImage(uint8_t* image, size_t size, int handle) {
  bool taken = false;
  int result = AddSource(0, handle, 0, nullptr, -1, [&](StreamSource* s) {
    taken = true;
    return KeepSource(s, image, size);
  });
  if (!taken) MemFree(image);
  return result;
}

int AddStreamSoundHeld(PlatformSoundBuffer* held, const WaveFormat& format, size_t pcmSize, int handle) {
  HeldWave* wave = static_cast<HeldWave*>(MemAlloc(sizeof(HeldWave)));
  size_t headerSize = 0;
  // The header is built with no samples, and its sizes are patched below.
  uint8_t* header = wave ? BuildWaveImage(format, static_cast<int>(kWaveFormatBytes), nullptr, 0, &headerSize) : nullptr;
  void* pcm = nullptr;
  size_t got = 0;
  const PlatformSoundOps& out = SoundOut();
  // The limit keeps the RIFF and data sizes within 32 bits. The lock must return all the samples
  // in one part, and the pointer from it is kept for reading after the unlock.
  bool ok = header && headerSize <= sizeof(wave->header) && pcmSize <= 0xFFFFFFFFu - headerSize &&
            out.Lock(held, 0, pcmSize, &pcm, &got, nullptr, nullptr) == 0;
  if (ok) {
    out.Unlock(held);
    ok = got == pcmSize;
  }
  if (ok) {
    memcpy(wave->header, header, headerSize);
    wave->headerSize = headerSize;
    wave->pcm = static_cast<const uint8_t*>(pcm);
    wave->size = headerSize + pcmSize;
    wave->position = 0;
    wave->eof = 0;
    // The sizes of the RIFF and data chunks, as if the samples followed.
    const uint32_t sizes[2] = {static_cast<uint32_t>(wave->size - 8), static_cast<uint32_t>(pcmSize)};
    // Both sizes are little-endian: the RIFF size at byte 4 and the data size in the header's last
    // 4 bytes. With headerSize 44 and 1000 samples bytes, 1036 goes at byte 4 and 1000 at byte 40.
    const size_t at[2] = {4, headerSize - 4};
    for (int i = 0; i < 2; ++i)
      for (int b = 0; b < 4; ++b) wave->header[at[i] + b] = static_cast<uint8_t>(sizes[i] >> (8 * b));
  }
  MemFree(header);
  // Once the decoder is open the source owns both, and closes them on failure.
  bool opened = false;
  int result = ok ? AddSource(0, handle, 0, nullptr, -1,
                              [&](StreamSource* s) {
                                s->held = held;
                                s->heldWave = wave;
                                if (SoundDecoderOpen(&s->decoder, kHeldWaveOps, wave) == 0) {
                                  opened = true;
                                  return 0;
                                }
                                memset(s, 0, sizeof *s);
                                LogWrite("音声データのオープンに失敗しました");
                                return -1;
                              })
                  : -1;
  // Before the decoder opens, the HeldWave and the duplicate are still this function's to free.
  // Afterwards, any failure inside AddSource closes them through CloseSource.
  if (!opened) {
    MemFree(wave);
    out.ReleaseBuffer(held);
  }
  return result;
}

int AddStreamSoundFile(FileHandle file, int handle) {
  bool taken = false;
  int result = AddSource(0, handle, 3, nullptr, -1, [&](StreamSource* s) {
    // The source takes the file only once the decoder has opened; otherwise the file is closed
    // here.
    if (SoundDecoderOpen(&s->decoder, FileStreamOps(), FileStreamHandle(file)) != 0) {
      LogWrite("音声データのオープンに失敗しました");
      return -1;
    }
    s->file = file;
    taken = true;
    return 0;
  });
  if (!taken) Files().FileClose(file);
  return result;
}

int PlayStreamSound(int handle, int playType, int fromTop) {
  SoundRecord* r = GetSoundRecord(handle);
  if (!r || r->stream.sourceCount == 0) return -1;
  SoundRecord* owner = RingOwner(r);
  PlatformSoundBuffer* ring = StreamRing(r);
  if (!owner || !ring) return -1;
  StreamState& st = r->stream;
  const PlatformSoundOps& out = SoundOut();

  // Binding a sharer stops the ring and clears the previous holder's setUp, so each one refills
  // the ring from its own position the next time it plays.
  if (owner->stream.boundHandle != handle) {
    // The ring held another sharer's data: both have to fill it afresh.
    const int previous = owner->stream.boundHandle;
    if (SoundRecord* p = previous == handle ? nullptr : GetSoundRecord(previous)) {
      out.Stop(ring);
      p->stream.setUp = 0;
    }
    owner->stream.boundHandle = handle;
    st.setUp = 0;
  }
  // A resume of a ring that is already playing does nothing.
  if (!fromTop && out.IsPlaying(ring)) return 0;
  out.Stop(ring);
  // An ended stream rewinds when bit value 2 of the play type changes, for example between 1 and
  // 3.
  if (((playType ^ r->playType) & 2) && st.endReached) Rewind(st);
  if (fromTop) {
    st.endReached = 0;
    // From the top, the stream rewinds unless it is already at the very start.
    if (st.playedBytes > 0 || st.current != 0 || st.loopCounter != 0) Rewind(st);
  }
  r->playType = playType;
  Prepare(handle, r);
  // The ring always plays looping, and the end is handled by tail mode in UpdateStreamSound.
  if (out.Play(ring, 1) != 0) return -1;
  r->playStartTime = static_cast<int>(Os().TickMilliseconds());
  // Play type 0 blocks, pumping messages until the ring stops or ProcessMessage returns non-zero.
  if (playType == 0) {
    // The sleep lets a virtual clock move on.
    while (ProcessMessage() == 0 && out.IsPlaying(ring)) Os().Sleep(1);
  }
  return 0;
}

int StopStreamSound(int handle) {
  SoundRecord* r = GetSoundRecord(handle);
  if (!r || !r->isStream) return -1;
  // An unbound sharer returns 0 without stopping the ring, which plays another sharer's data.
  // setUp is kept, so playing again without fromTop continues where it stopped.
  if (Bound(handle, r)) SoundOut().Stop(StreamRing(r));
  return 0;
}

int CheckStreamSoundPlaying(int handle) {
  SoundRecord* r = GetSoundRecord(handle);
  if (!r || !r->isStream) return -1;
  // -1 for a sound that is not a stream, and 0 for a sharer that is not bound.
  return Bound(handle, r) && SoundOut().IsPlaying(StreamRing(r)) ? 1 : 0;
}

int UpdateStreamSound(int handle) {
  SoundRecord* r = GetSoundRecord(handle);
  // Returns 0 quietly for any sound that is not a stream, not set up or not bound.
  if (!r || !r->isStream || !r->stream.setUp || !Bound(handle, r)) return 0;
  StreamState& st = r->stream;
  const PlatformSoundOps& out = SoundOut();
  PlatformSoundBuffer* ring = StreamRing(r);
  const int64_t bytesPerSecond = r->format.AvgBytesPerSec;
  const int64_t align = r->format.BlockAlign;
  const int64_t ringSize = st.ringSize;
  // A chunk is an eighth of a second, rounded down to whole samples: 176400 / 8 = 22050, rounded
  // to 22048 for a BlockAlign of 4.
  const int64_t chunk = bytesPerSecond / 8 / align * align;

  const size_t cursor = out.GetPlayCursor(ring);
  // The cursor's forward distance since the last call is added, so the played count keeps growing
  // as the cursor wraps.
  st.playedBytes += Ahead(static_cast<int64_t>(st.lastCursor), static_cast<int64_t>(cursor), ringSize);
  st.lastCursor = cursor;
  const int64_t p = static_cast<int64_t>(cursor);

  // No more than 4 seconds behind W: otherwise the write would overtake the cursor.
  if (st.guard >= 0 && Ahead(st.guard, p, ringSize) > Ahead(st.guard, st.write, ringSize)) return -1;

  if (st.tail) {
    // The ring stops once the cursor has gone from tailStart as far as the end of the data. Until
    // then, silence chunks keep old samples after that point from being heard.
    if (Ahead(st.tailStart, p, ringSize) >= Ahead(st.tailStart, st.tailEnd, ringSize)) {
      out.Stop(ring);
      st.tail = 0;
      return 0;
    }
    WriteRing(r, ring, chunk, true);
    return 0;
  }
  if (!out.IsPlaying(ring)) {
    // The first fill after Prepare writes 4 seconds from offset 0. After a stop, nothing is
    // written.
    if (st.write == -800) {
      st.write = 0;
      WriteRing(r, ring, 4 * bytesPerSecond / align * align, false);  // leaves W = 4 s, V = 0
    }
    return 0;
  }
  const int64_t queued = Ahead(p, st.write, ringSize);
  // m is the queued time in 1/128 seconds and 384 is 3 seconds. With 176400 bytes per second and
  // 88200 queued, m is 64, so (384 - 64) * 176400 / 128 = 441000 bytes tops the queue up to 3 s.
  // At 3 s or more, one chunk is still written.
  const int64_t m = queued * 128 / bytesPerSecond;
  WriteRing(r, ring, m >= 384 ? chunk : (384 - m) * bytesPerSecond / 128 / align * align, false);
  return 0;
}

void UpdateStreamSounds() {
  if (!SoundSystemUp()) return;
  // Skipped until the sound system is up. Each stream on the list is updated through its handle.
  for (HandleListNode* n = g_streamHead.next; n && n != &g_streamTail; n = n->next) UpdateStreamSound(n->handle);
}

}  // namespace qx
