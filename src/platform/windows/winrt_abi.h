/*
 * Describes Windows Runtime interfaces as abstract C++ classes, so that a call through a pointer
 * lands in the right slot of the object's method table. A statics or factory interface yields an
 * object or starts an asynchronous operation; the operation reports its status to a completion
 * handler, and GetResults then hands over the outcome. Iid ties an interface type to the
 * identifier used to ask an object for it. The compiler cannot check slots or identifiers against
 * the system, so a method moved, dropped or given another signature still builds and then calls
 * the wrong function.
 */
#pragma once
// The few Windows Runtime interfaces that OCR and PDF rendering use, declared for mingw-w64,
// whose headers lack them. Method order is the ABI: it follows the Windows SDK's interface
// definitions (10.0.26100), as do the interface identifiers. The identifiers of the
// parameterised interfaces (IAsyncOperation<OcrResult> …) are the SDK's computed ones.
#include <activation.h>
#include <asyncinfo.h>
#include <inspectable.h>
#include <windows.h>

namespace kasanemi::winrt {

// The identifier of an interface: Iid<I>::value.
template <class Interface>
struct Iid;

// Specialises Iid for one interface. The primary template is only declared, so using Iid with an
// unlisted interface stops the build instead of yielding a wrong identifier. The constexpr member
// is implicitly inline, so several source files may include the header. A template with two
// arguments could not be passed directly, as the preprocessor would split it at the comma.
#define KASANEMI_WINRT_IID(Interface, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  template <>                                                                    \
  struct Iid<Interface> {                                                        \
    static constexpr GUID value = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}; \
  };

// Crosses the ABI by value in put_SourceRect, so the four floats must keep this order and no
// member may be added.
struct Rect {
  FLOAT X;
  FLOAT Y;
  FLOAT Width;
  FLOAT Height;
};
struct Size {
  FLOAT Width;
  FLOAT Height;
};

// The numbers are the system's own and cross the ABI as 32-bit integers, so they must not be
// renumbered to close the gaps.
enum class BitmapPixelFormat : INT32 { Unknown = 0, Gray8 = 62, Bgra8 = 87 };
enum class BitmapAlphaMode : INT32 { Premultiplied = 0, Straight = 1, Ignore = 2 };
enum class FileAccessMode : INT32 { Read = 0, ReadWrite = 1 };

// Objects that are only handed on: their own methods are never called from here.
struct IRandomAccessStream : IInspectable {};
struct IBitmapDecoder : IInspectable {};
struct ISoftwareBitmap : IInspectable {};

// Windows.Foundation

template <class Result>
struct IAsyncOperationCompletedHandler;

template <class Result>
struct IAsyncOperation : IInspectable {
  // A handler can be set only once per operation. If the operation has already finished, the
  // handler is still called, so setting it late loses nothing.
  virtual HRESULT STDMETHODCALLTYPE put_Completed(IAsyncOperationCompletedHandler<Result>* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Completed(IAsyncOperationCompletedHandler<Result>** handler) = 0;
  // Valid only once the operation has completed. Result is itself a pointer type in the uses
  // below, such as IOcrResult*, so the argument is a pointer to a pointer and the caller owns the
  // reference it receives.
  virtual HRESULT STDMETHODCALLTYPE GetResults(Result* results) = 0;
};

template <class Result>
struct IAsyncOperationCompletedHandler : IUnknown {
  // Handlers derive from IUnknown, not IInspectable, so Invoke sits in slot 3, right after
  // QueryInterface, AddRef and Release. With IInspectable as the base it would move to slot 6 and
  // the system would call the wrong entry. The status has to be looked at, since the handler also
  // runs after an error or a cancellation.
  virtual HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperation<Result>* operation, AsyncStatus status) = 0;
};

// Declared ahead because the action and its handler name each other.
struct IAsyncActionCompletedHandler;
struct IAsyncAction : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE put_Completed(IAsyncActionCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Completed(IAsyncActionCompletedHandler** handler) = 0;
  // An action has no value to fetch; the returned HRESULT tells whether the work itself succeeded.
  virtual HRESULT STDMETHODCALLTYPE GetResults() = 0;
};
struct IAsyncActionCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(IAsyncAction* action, AsyncStatus status) = 0;
};

template <class Item>
struct IVectorView : IInspectable {
  // Valid indices run from 0 to the size less one. For interface items the caller receives a
  // reference of its own and has to release it.
  virtual HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, Item* item) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) = 0;
  // The lower-case boolean is the one-byte Windows type. The four-byte BOOL in its place would
  // read or write beyond the value.
  virtual HRESULT STDMETHODCALLTYPE IndexOf(Item item, UINT32* index, boolean* found) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMany(UINT32 start, UINT32 capacity, Item* items, UINT32* actual) = 0;
};

struct IClosable : IInspectable {
  // Frees the object's resources at once instead of at the last Release. It is an interface of its
  // own, reached through QueryInterface on an object that supports it.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

// Windows.Globalization

struct ILanguage : IInspectable {
  // A string returned this way belongs to the caller, who frees it with WindowsDeleteString. The
  // same holds for the other HSTRING getters in these interfaces.
  virtual HRESULT STDMETHODCALLTYPE get_LanguageTag(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NativeName(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Script(HSTRING* value) = 0;
};
struct ILanguageFactory : IInspectable {
  // Takes a BCP-47 tag such as "ja" and yields the language object that IOcrEngineStatics expects.
  virtual HRESULT STDMETHODCALLTYPE CreateLanguage(HSTRING tag, ILanguage** language) = 0;
};

// Windows.Storage

struct IStorageFile : IInspectable {
  // IUnknown and IInspectable fill slots 0 to 5, so an interface's own methods start at slot 6.
  // The two getters here take 6 and 7, which puts OpenAsync in slot 8; removing them as unused
  // would redirect that call.
  virtual HRESULT STDMETHODCALLTYPE get_FileType(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContentType(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenAsync(FileAccessMode mode, IAsyncOperation<IRandomAccessStream*>** operation) = 0;
  // The result is typed loosely as IInspectable. A pointer has the same size whatever it points
  // to, so the slot keeps its shape without declaring the exact operation type.
  virtual HRESULT STDMETHODCALLTYPE OpenTransactedWriteAsync(IInspectable** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyAndReplaceAsync(IStorageFile* target, IAsyncAction** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveAndReplaceAsync(IStorageFile* target, IAsyncAction** operation) = 0;
};
struct IStorageFileStatics : IInspectable {
  // Expects an absolute path with backslashes; a relative one or one with forward slashes is
  // refused.
  virtual HRESULT STDMETHODCALLTYPE GetFileFromPathAsync(HSTRING path, IAsyncOperation<IStorageFile*>** operation) = 0;
  // Later methods are never called; the table ends here for this use.
};

// Windows.Graphics.Imaging

struct IBitmapDecoderStatics : IInspectable {
  // The seven identifier getters take slots 6 to 12 and the enumerator 13, which puts CreateAsync
  // in slot 14.
  virtual HRESULT STDMETHODCALLTYPE get_BmpDecoderId(GUID* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_JpegDecoderId(GUID* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PngDecoderId(GUID* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TiffDecoderId(GUID* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_GifDecoderId(GUID* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_JpegXRDecoderId(GUID* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IcoDecoderId(GUID* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDecoderInformationEnumerator(IInspectable** information) = 0;
  // Without a decoder identifier the system picks the decoder from the content of the stream.
  virtual HRESULT STDMETHODCALLTYPE CreateAsync(IRandomAccessStream* stream, IAsyncOperation<IBitmapDecoder*>** operation) = 0;
};
// The decoder object implements this too, giving access to its first frame, so it is reached with
// QueryInterface from an IBitmapDecoder.
struct IBitmapFrameWithSoftwareBitmap : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE GetSoftwareBitmapAsync(IAsyncOperation<ISoftwareBitmap*>** operation) = 0;
  // Delivers the pixels in the requested format and alpha mode, which saves a separate Convert
  // afterwards.
  virtual HRESULT STDMETHODCALLTYPE GetSoftwareBitmapConvertedAsync(BitmapPixelFormat format, BitmapAlphaMode alpha,
                                                                    IAsyncOperation<ISoftwareBitmap*>** operation) = 0;
};
struct ISoftwareBitmapStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Copy(ISoftwareBitmap* source, ISoftwareBitmap** copy) = 0;
  virtual HRESULT STDMETHODCALLTYPE Convert(ISoftwareBitmap* source, BitmapPixelFormat format, ISoftwareBitmap** converted) = 0;
};

// Windows.Media.Ocr

struct IOcrWord : IInspectable {
  // In pixels of the bitmap that was recognised, so if that was scaled beforehand the rectangle
  // has to be scaled back.
  virtual HRESULT STDMETHODCALLTYPE get_BoundingRect(Rect* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* value) = 0;
};
// A line has no rectangle of its own; its extent has to be built from the rectangles of its words.
struct IOcrLine : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Words(IVectorView<IOcrWord*>** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* value) = 0;
};
struct IOcrResult : IInspectable {
  // Results form a tree walked by index: lines from the result, words from each line, then
  // rectangle and text from each word.
  virtual HRESULT STDMETHODCALLTYPE get_Lines(IVectorView<IOcrLine*>** value) = 0;
  // A boxed number, and null when no angle was detected, even though the call succeeded.
  virtual HRESULT STDMETHODCALLTYPE get_TextAngle(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* value) = 0;
};
struct IOcrEngine : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE RecognizeAsync(ISoftwareBitmap* bitmap, IAsyncOperation<IOcrResult*>** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RecognizerLanguage(ILanguage** value) = 0;
};
struct IOcrEngineStatics : IInspectable {
  // The longest side, in pixels, that the engine accepts. A larger bitmap has to be scaled down
  // before RecognizeAsync.
  virtual HRESULT STDMETHODCALLTYPE get_MaxImageDimension(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AvailableRecognizerLanguages(IVectorView<ILanguage*>** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsLanguageSupported(ILanguage* language, boolean* supported) = 0;
  // A success code does not guarantee an engine: the pointer comes back null when the language has
  // no recogniser installed. Both need checking, here and in the method below.
  virtual HRESULT STDMETHODCALLTYPE TryCreateFromLanguage(ILanguage* language, IOcrEngine** engine) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryCreateFromUserProfileLanguages(IOcrEngine** engine) = 0;
};

// Windows.Data.Pdf

struct IPdfPageRenderOptions : IInspectable {
  // Getters and setters alternate in the table, so the unused getters have to stay:
  // put_DestinationWidth is in slot 9 and put_DestinationHeight in slot 11.
  virtual HRESULT STDMETHODCALLTYPE get_SourceRect(Rect* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_SourceRect(Rect value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DestinationWidth(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DestinationWidth(UINT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DestinationHeight(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DestinationHeight(UINT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BackgroundColor(UINT32* value) = 0;  // Windows.UI.Color: four bytes
  // The bytes lie in memory as alpha, red, green, blue, so on a little-endian machine alpha is the
  // lowest byte: opaque white is 0xFFFFFFFF and opaque red is 0x0000FFFF.
  virtual HRESULT STDMETHODCALLTYPE put_BackgroundColor(UINT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsIgnoringHighContrast(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsIgnoringHighContrast(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BitmapEncoderId(GUID* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BitmapEncoderId(GUID value) = 0;
};
struct IPdfPage : IInspectable {
  // Writes an encoded image to the stream. The action carries no value, so its completion is the
  // sign that the stream can be read.
  virtual HRESULT STDMETHODCALLTYPE RenderToStreamAsync(IRandomAccessStream* stream, IAsyncAction** action) = 0;
  virtual HRESULT STDMETHODCALLTYPE RenderWithOptionsToStreamAsync(IRandomAccessStream* stream, IPdfPageRenderOptions* options,
                                                                   IAsyncAction** action) = 0;
  virtual HRESULT STDMETHODCALLTYPE PreparePageAsync(IAsyncAction** action) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Index(UINT32* value) = 0;
  // One such pixel is 1/96 inch. A page 816 wide is 8.5 inches, so rendering it at 300 dpi needs a
  // destination width of 816 * 300 / 96 = 2550.
  virtual HRESULT STDMETHODCALLTYPE get_Size(Size* value) = 0;  // device-independent pixels, rotation applied
};
struct IPdfDocument : IInspectable {
  // Pages count from 0, so the last is get_PageCount less one. Unlike loading and rendering, this
  // returns its result directly.
  virtual HRESULT STDMETHODCALLTYPE GetPage(UINT32 index, IPdfPage** page) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PageCount(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsPasswordProtected(boolean* value) = 0;
};
struct IPdfDocumentStatics : IInspectable {
  // Takes no password, so the operation ends in an error for a file that needs one to open.
  virtual HRESULT STDMETHODCALLTYPE LoadFromFileAsync(IStorageFile* file, IAsyncOperation<IPdfDocument*>** operation) = 0;
};

// A mistyped digit still builds and shows up only at run time, typically as E_NOINTERFACE. Each
// instantiation of a parameterised interface has an identifier of its own, so a new result type
// needs one entry for the operation and another for its completion handler.
KASANEMI_WINRT_IID(IActivationFactory, 0x00000035, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
KASANEMI_WINRT_IID(IRandomAccessStream, 0x905A0FE1, 0xBC53, 0x11DF, 0x8C, 0x49, 0x00, 0x1E, 0x4F, 0xC6, 0x86, 0xDA)
KASANEMI_WINRT_IID(IBitmapDecoder, 0xACEF22BA, 0x1D74, 0x4C91, 0x9D, 0xFC, 0x96, 0x20, 0x74, 0x52, 0x33, 0xE6)
KASANEMI_WINRT_IID(ISoftwareBitmap, 0x689E0708, 0x7EEF, 0x483F, 0x96, 0x3F, 0xDA, 0x93, 0x88, 0x18, 0xE0, 0x73)
KASANEMI_WINRT_IID(IAsyncAction, 0x5A648006, 0x843A, 0x4DA9, 0x86, 0x5B, 0x9D, 0x26, 0xE5, 0xDF, 0xAD, 0x7B)
KASANEMI_WINRT_IID(IAsyncActionCompletedHandler, 0xA4ED5C81, 0x76C9, 0x40BD, 0x8B, 0xE6, 0xB1, 0xD9, 0x0F, 0xB2, 0x0A, 0xE7)
KASANEMI_WINRT_IID(IClosable, 0x30D5A829, 0x7FA4, 0x4026, 0x83, 0xBB, 0xD7, 0x5B, 0xAE, 0x4E, 0xA9, 0x9E)
KASANEMI_WINRT_IID(IAsyncInfo, 0x00000036, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
KASANEMI_WINRT_IID(ILanguage, 0xEA79A752, 0xF7C2, 0x4265, 0xB1, 0xBD, 0xC4, 0xDE, 0xC4, 0xE4, 0xF0, 0x80)
KASANEMI_WINRT_IID(ILanguageFactory, 0x9B0252AC, 0x0C27, 0x44F8, 0xB7, 0x92, 0x97, 0x93, 0xFB, 0x66, 0xC6, 0x3E)
KASANEMI_WINRT_IID(IStorageFile, 0xFA3F6186, 0x4214, 0x428C, 0xA6, 0x4C, 0x14, 0xC9, 0xAC, 0x73, 0x15, 0xEA)
KASANEMI_WINRT_IID(IStorageFileStatics, 0x5984C710, 0xDAF2, 0x43C8, 0x8B, 0xB4, 0xA4, 0xD3, 0xEA, 0xCF, 0xD0, 0x3F)
KASANEMI_WINRT_IID(IBitmapDecoderStatics, 0x438CCB26, 0xBCEF, 0x4E95, 0xBA, 0xD6, 0x23, 0xA8, 0x22, 0xE5, 0x8D, 0x01)
KASANEMI_WINRT_IID(IBitmapFrameWithSoftwareBitmap, 0xFE287C9A, 0x420C, 0x4963, 0x87, 0xAD, 0x69, 0x14, 0x36, 0xE0, 0x83, 0x83)
KASANEMI_WINRT_IID(ISoftwareBitmapStatics, 0xDF0385DB, 0x672F, 0x4A9D, 0x80, 0x6E, 0xC2, 0x44, 0x2F, 0x34, 0x3E, 0x86)
KASANEMI_WINRT_IID(IOcrWord, 0x3C2A477A, 0x5CD9, 0x3525, 0xBA, 0x2A, 0x23, 0xD1, 0xE0, 0xA6, 0x8A, 0x1D)
KASANEMI_WINRT_IID(IOcrLine, 0x0043A16F, 0xE31F, 0x3A24, 0x89, 0x9C, 0xD4, 0x44, 0xBD, 0x08, 0x81, 0x24)
KASANEMI_WINRT_IID(IOcrResult, 0x9BD235B2, 0x175B, 0x3D6A, 0x92, 0xE2, 0x38, 0x8C, 0x20, 0x6E, 0x2F, 0x63)
KASANEMI_WINRT_IID(IOcrEngine, 0x5A14BC41, 0x5B76, 0x3140, 0xB6, 0x80, 0x88, 0x25, 0x56, 0x26, 0x83, 0xAC)
KASANEMI_WINRT_IID(IOcrEngineStatics, 0x5BFFA85A, 0x3384, 0x3540, 0x99, 0x40, 0x69, 0x91, 0x20, 0xD4, 0x28, 0xA8)
KASANEMI_WINRT_IID(IPdfPageRenderOptions, 0x3C98056F, 0xB7CF, 0x4C29, 0x9A, 0x04, 0x52, 0xD9, 0x02, 0x67, 0xF4, 0x25)
KASANEMI_WINRT_IID(IPdfPage, 0x9DB4B0C8, 0x5320, 0x4CFC, 0xAD, 0x76, 0x49, 0x3F, 0xDA, 0xD0, 0xE5, 0x94)
KASANEMI_WINRT_IID(IPdfDocument, 0xAC7EBEDD, 0x80FA, 0x4089, 0x84, 0x6E, 0x81, 0xB7, 0x7F, 0xF5, 0xA8, 0x6C)
KASANEMI_WINRT_IID(IPdfDocumentStatics, 0x433A0B5F, 0xC007, 0x4788, 0x90, 0xF2, 0x08, 0x14, 0x3D, 0x92, 0x25, 0x99)

KASANEMI_WINRT_IID(IVectorView<ILanguage*>, 0x144B0F3D, 0x2D59, 0x5DD2, 0xB0, 0x12, 0x90, 0x8E, 0xC3, 0xE0, 0x64, 0x35)
KASANEMI_WINRT_IID(IVectorView<IOcrLine*>, 0x60C76EAC, 0x8875, 0x5DDB, 0xA1, 0x9B, 0x65, 0xA3, 0x93, 0x62, 0x79, 0xEA)
KASANEMI_WINRT_IID(IVectorView<IOcrWord*>, 0x805A60C7, 0xDF4F, 0x527C, 0x86, 0xB2, 0xE2, 0x9E, 0x43, 0x9A, 0x83, 0xD2)
KASANEMI_WINRT_IID(IAsyncOperation<IOcrResult*>, 0xC7D7118E, 0xAE36, 0x59C0, 0xAC, 0x76, 0x7B, 0xAD, 0xEE, 0x71, 0x1C, 0x8B)
KASANEMI_WINRT_IID(IAsyncOperationCompletedHandler<IOcrResult*>, 0x989C1371, 0x444A, 0x5E7E, 0xB1, 0x97, 0x9E, 0xAA, 0xF9, 0xD2, 0x82, 0x9A)
KASANEMI_WINRT_IID(IAsyncOperation<IStorageFile*>, 0x5E52F8CE, 0xACED, 0x5A42, 0x95, 0xB4, 0xF6, 0x74, 0xDD, 0x84, 0x88, 0x5E)
KASANEMI_WINRT_IID(IAsyncOperationCompletedHandler<IStorageFile*>, 0xE521C894, 0x2C26, 0x5946, 0x9E, 0x61, 0x2B, 0x5E, 0x18, 0x8D, 0x01, 0xED)
KASANEMI_WINRT_IID(IAsyncOperation<IRandomAccessStream*>, 0x430ECECE, 0x1418, 0x5D19, 0x81, 0xB2, 0x5D, 0xDB, 0x38, 0x16, 0x03, 0xCC)
KASANEMI_WINRT_IID(IAsyncOperationCompletedHandler<IRandomAccessStream*>, 0x398C4183, 0x793D, 0x5B00, 0x81, 0x9B, 0x4A, 0xEF, 0x92, 0x48, 0x5E, 0x94)
KASANEMI_WINRT_IID(IAsyncOperation<IBitmapDecoder*>, 0xAA94D8E9, 0xCAEF, 0x53F6, 0x82, 0x3D, 0x91, 0xB6, 0xE8, 0x34, 0x05, 0x10)
KASANEMI_WINRT_IID(IAsyncOperationCompletedHandler<IBitmapDecoder*>, 0xBB6514F2, 0x3CFB, 0x566F, 0x82, 0xBC, 0x60, 0xAA, 0xBD, 0x30, 0x2D, 0x53)
KASANEMI_WINRT_IID(IAsyncOperation<ISoftwareBitmap*>, 0xC4A10980, 0x714B, 0x5501, 0x8D, 0xA2, 0xDB, 0xDA, 0xCC, 0xE7, 0x0F, 0x73)
KASANEMI_WINRT_IID(IAsyncOperationCompletedHandler<ISoftwareBitmap*>, 0xB699B653, 0x33ED, 0x5E2D, 0xA7, 0x5F, 0x02, 0xBF, 0x90, 0xE3, 0x26, 0x19)
KASANEMI_WINRT_IID(IAsyncOperation<IPdfDocument*>, 0xD6B166EC, 0x099A, 0x5EE2, 0xAD, 0x2E, 0xF4, 0xC8, 0x86, 0x14, 0xAA, 0xBB)
KASANEMI_WINRT_IID(IAsyncOperationCompletedHandler<IPdfDocument*>, 0x8D4950B3, 0x629D, 0x5D7D, 0x84, 0xCC, 0x04, 0xC0, 0xDC, 0xF7, 0x94, 0x2B)

#undef KASANEMI_WINRT_IID

// Every object a caller gets may be used from any thread (the classes above are agile).
inline constexpr GUID kAgileObjectIid = {0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};

}  // namespace kasanemi::winrt
