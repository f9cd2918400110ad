// pdf.js options for reading text. Japanese PDFs with fonts that are not embedded need
// Adobe's character maps; the page carries them itself, so lookup(name) gives their bytes.

export function embeddedCMaps(lookup) {
  return class EmbeddedCMaps {
    async fetch({ kind, filename }) {
      const data = kind === 'cMapUrl' ? lookup(filename) : null;
      if (!data) throw new Error(`${filename} はこのページに入っていません`);
      return data;
    }
  };
}

export function pdfOptions(lookup) {
  return {
    BinaryDataFactory: embeddedCMaps(lookup),
    cMapUrl: 'embedded/', // only a key for the factory above; nothing is fetched
    cMapPacked: true,
    useWorkerFetch: false,
    verbosity: 0,
  };
}
