#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/) from examples/ and a few
hand-made cases. Each seed starts with the window values the target reads (see the target's source)."""
import hashlib
import pathlib
import struct

ROOT = pathlib.Path(__file__).resolve().parent.parent
EXAMPLES = ROOT / "examples"
CORPUS = ROOT / "fuzz" / "corpus"
FIXTURES = ROOT / "tests" / "fixtures" / "t200"
EXPORTS = ROOT / "tests" / "fixtures" / "exports"


def read(name):
    return (EXAMPLES / name).read_bytes()


def measured(name, lines=200):
    """The first lines of a measured instrument export among the test fixtures, or nothing."""
    path = FIXTURES / name
    if not path.exists():
        return b""
    return b"".join(path.read_bytes().splitlines(keepends=True)[:lines])


def comma(data):
    return data.replace(b".", b",")


def utf16le(data):
    return b"\xff\xfe" + data.decode("utf-8").encode("utf-16-le")


def utf16be(data):
    return b"\xfe\xff" + data.decode("utf-8").encode("utf-16-be")


def cr_only(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r")


def write(target, seeds):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    for seed in seeds:
        (folder / hashlib.sha1(seed).hexdigest()).write_bytes(seed)


def numbers():
    texts = ["1.5", "-2.5e-3", " +3 ", "1,234.5", "1e308", "1.7976931348623157e308", "1e309", "1e400",
             "4.9e-324", "1e-400", "2.2250738585072014e-308", "NaN", "Infinity", "-Infinity", "nan", "-0",
             "0", "4294967295", "4294967296", "-1", "2147483647", "-2147483648", "3.4028235e38", "3.5e38",
             ".5", "5.", "1e", "e5", "0x10", "12abc", "", "  ", "00000000000000000000001", "1" + "0" * 400,
             "0." + "0" * 400 + "1e400", "1e-99999999999", "1e99999999999"]
    seeds = []
    for t in texts:
        seeds.append(b"\x00" + t.encode())
        seeds.append(b"\x01" + t.replace(".", "#").replace(",", ".").replace("#", ",").encode())
    seeds.append(b"\x02" + "1\u202f234,5".encode())
    seeds.append(b"\x02" + "\u22121,5".encode())
    seeds.append(b"\x03" + b"1::5")
    return seeds


def data_load_seed(flags, type_selection, store_type, slot, step, kon, koff=b"", concentration=b"",
                   no_source=1, blocks=0):
    return (bytes([flags, type_selection + 1, store_type, slot + 1]) + struct.pack("<I", step) +
            bytes([no_source, blocks, len(concentration)]) + concentration + struct.pack("<H", len(koff)) + koff +
            kon)


def data_load():
    kd = read("kd/steady_state.txt")
    assoc = read("kinetics/assoc_10nM.txt")
    dissoc = read("kinetics/dissoc_10nM.txt")
    small_assoc = b"".join(assoc.splitlines(keepends=True)[:20])
    small_dissoc = b"".join(dissoc.splitlines(keepends=True)[:20])
    return [
        data_load_seed(0, 0, 0, 0, 1, kd),
        data_load_seed(1, 0, 0, 0, 1, comma(kd)),
        data_load_seed(0, 0, 0, 0, 3, kd),
        data_load_seed(0, 0, 0, 0, 0, kd),
        data_load_seed(0, 0, 0, 0, 1, cr_only(kd)),
        data_load_seed(0, 0, 0, 0, 1, utf16le(kd)),
        data_load_seed(0, 0, 0, 0, 1, utf16be(kd)),
        data_load_seed(0, 0, 0, 0, 1, b"\xef\xbb\xbf" + kd),
        data_load_seed(0, 1, 1, 0, 1, assoc, concentration=b"1e-8"),
        data_load_seed(0, 1, 1, 0, 1, assoc, concentration=b"0"),
        data_load_seed(0, 1, 1, 0, 1, assoc, concentration=b"abc"),
        data_load_seed(0, 2, 2, 0, 2, dissoc),
        data_load_seed(4, 3, 3, 0, 1, small_assoc, small_dissoc, b"1e-8"),
        data_load_seed(0x20, 3, 3, 0, 1, small_assoc, small_dissoc, b"1e-8"),
        data_load_seed(2, 0, 0, 0, 1, kd, no_source=2, blocks=3),
        data_load_seed(0x22, 3, 3, 0, 1, small_assoc, small_dissoc, b"1e-8", no_source=1, blocks=2),
        data_load_seed(0x08, 0, 0, 0, 1, kd),
        data_load_seed(0x10, 0, 0, 0, 1, kd),
        data_load_seed(0, 0, 0, 0, 1, b"Time\tRU\n1\t2\n"),
        data_load_seed(0, 0, 0, 0, 1, b"\t5.2\n1.5\t\n1.5  2.0\n\n1e400\tNaN\n"),
        data_load_seed(0x20, 3, 3, 0, 5, measured("assoc_c1_1.562ugml.txt"), measured("dissoc_c1_1.562ugml.txt"),
                       b"1e-8"),
    ]


def directive_seed(flags, type_selection, read_bytes, nb_test=b"", selected=None):
    head = bytes([flags | (2 if selected is not None else 0), type_selection + 1, len(nb_test)]) + nb_test
    if selected is not None:
        head += struct.pack("<H", len(selected)) + selected
    return head + read_bytes


def directive():
    seeds = []
    for name in ["kd", "kon", "koff", "kon_koff"]:
        d = read(f"directives/{name}.txt")
        lines = d.splitlines(keepends=True)
        seeds.append(directive_seed(0, -1, d))
        seeds.append(directive_seed(0, 3, d, b"10"))
        seeds.append(directive_seed(1, 0, comma(d)))
        seeds.append(directive_seed(0, 0, cr_only(d)))
        seeds.append(directive_seed(0, 0, utf16le(d)))
        seeds.append(directive_seed(0, 0, b"".join(lines[:2]), selected=d))
        seeds.append(directive_seed(0, 0, d + lines[-1] + lines[-1], selected=d + lines[-1]))
    seeds.append(directive_seed(0, 0, b"type test | 7\nheader\n1|2\n"))
    seeds.append(directive_seed(0, 0, b"type test | 3 | more\n"))
    seeds.append(directive_seed(0, 0, b""))
    return seeds


def series():
    seeds = []
    for name in ["kd/steady_state.txt", "kinetics/assoc_1nM.txt"]:
        d = read(name)
        seeds += [b"\x00\x00" + d, b"\x01\x01" + comma(d), b"\x06\x03" + cr_only(d), b"\x00\x02" + utf16le(d)]
    seeds.append(b"\x00\x00" + b"1\tabc\n\t\t\n5\n")
    seeds.append(b"\x00\x00" + measured("dissoc_c8_200ugml.txt"))
    return seeds


def text_lines():
    kd = read("kd/steady_state.txt")
    seeds = [b"\x00\x00" + kd, b"\x03\x01" + cr_only(kd), b"\x01\x00" + utf16le(kd), b"\x02\x01" + utf16be(kd),
             b"\x00\x00\xef\xbb\xbf" + kd, b"\x00\x00" + kd.replace(b"\n", b"\r\n")]
    seeds.append(b"\x00\x00\xff\xfe\x3d\xd8\x00\xde\x00\xdc\x0d\x00\x0a\x00a")
    seeds.append(b"\x00\x01a\x00b\r\r\n\xc3\xa9\x7f\xc0\xaf")
    return seeds


def export_seed(flags, assoc_start, assoc_length, dissoc_gap, data, dissoc_length=None, baseline=None,
                baseline_end=None):
    head = bytes([flags, assoc_start & 0xFF, assoc_length, dissoc_gap])
    if flags & 4:
        head += bytes([dissoc_length])
    if flags & 8:
        head += bytes([baseline])
    if flags & 16:
        head += bytes([baseline_end & 0xFF])
    return head + data


def instrument_export():
    seeds = []
    for path in sorted(EXPORTS.iterdir()):
        if path.suffix in (".txt", ".csv"):
            seeds.append(export_seed(0, 0, 19, 0, path.read_bytes()))
    ragged = (EXPORTS / "windows1252_ragged.txt").read_bytes()
    seeds.append(export_seed(4 | 8, 0, 19, 0, ragged, dissoc_length=9, baseline=9))
    seeds.append(export_seed(2, 0, 19, 0, ragged))
    seeds.append(export_seed(1, 0, 4, 0, (EXPORTS / "two_columns.txt").read_bytes().replace(b".", b",")))
    # A slice of the measured export across the injection start: -0.7 s to 3.2 s.
    raw = measured("raw_T200_chip1_channel2.txt", lines=1 + 620 + 20)
    if raw:
        lines = raw.splitlines(keepends=True)
        seeds.append(export_seed(8, 20, 10, 5, lines[0] + b"".join(lines[595:635]), baseline=20))
        seeds.append(export_seed(8 | 16, 20, 10, 5, lines[0] + b"".join(lines[595:635]), baseline=20, baseline_end=0))
    seeds.append(export_seed(0, 0, 1, 0, (FIXTURES / "cycles.tsv").read_bytes()))
    seeds.append(export_seed(0, 0, 1, 0, b"assoc_file\tconc_mol_per_l\n\"a\tb.txt\"\t1,5e-8\n"))
    seeds.append(export_seed(0, 0, 1, 0, b"Label,X1,Y1\n\"a,b\",1,2\n,,\n"))
    return seeds


if __name__ == "__main__":
    write("fuzz_text_lines", text_lines())
    write("fuzz_numbers", numbers())
    write("fuzz_data_load", data_load())
    write("fuzz_directive", directive())
    write("fuzz_series_import", series())
    write("fuzz_instrument_export", instrument_export())
