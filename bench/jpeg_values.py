#!/usr/bin/env python3
# Every field of the image metadata extractor beside exiftool's value of the
# same field, file by file (bench/compare.sh jpeg).
#   jpeg_values.py --tags                 the exiftool tags to ask for, one a line
#   jpeg_values.py OURS EXIFTOOL          prints "files_differing fields_compared";
#                                         the first differences go to stderr
# OURS holds quorl_bench_imagemeta's lines (path, then name=value items);
# EXIFTOOL the lines of "exiftool -n -T -f -FileName <the tags>" for the same
# list, in the same order. A field exiftool does not find ("-") matches our
# item's absence, or its empty or zero default. Our names for numbers
# (Orientation, Flash, MeteringMode, LightSource, AltitudeRef, Focal Plane
# Resolution Unit, ProjectionType) are compared through their numbers.
import sys

# Our item: (exiftool tags, how to make our value from theirs).
FIELDS = {
    "Width": (["File:ImageWidth"], "int"),
    "Height": (["File:ImageHeight"], "int"),
    "Channels": (["File:ColorComponents"], "int"),
    "Resolution": (["File:ImageWidth", "File:ImageHeight"], "pair"),
    "Format": (["File:FileType"], "text"),
    "Image Width": (["EXIF:ExifImageWidth"], "int"),
    "Image Height": (["EXIF:ExifImageHeight"], "int"),
    "Image Resolution": (["EXIF:ExifImageWidth", "EXIF:ExifImageHeight"], "pair"),
    "Description": (["EXIF:ImageDescription"], "text"),
    "Camera Model": (["EXIF:Make", "EXIF:Model"], "joined"),
    "Serial Number": (["EXIF:SerialNumber"], "text"),
    "Orientation#": (["EXIF:Orientation"], "int"),
    "XResolution": (["EXIF:XResolution"], "real"),
    "YResolution": (["EXIF:YResolution"], "real"),
    "XYResolution": (["EXIF:XResolution", "EXIF:YResolution", "EXIF:ResolutionUnit"], "xy"),
    "Bits Per Sample": (["EXIF:BitsPerSample"], "int"),
    "Software": (["EXIF:Software"], "text"),
    "Date Time": (["EXIF:ModifyDate"], "text"),
    "Date Time Original": (["EXIF:DateTimeOriginal"], "text"),
    "Date Time Digitized": (["EXIF:CreateDate"], "text"),
    "Sub-second Time Original": (["EXIF:SubSecTimeOriginal"], "text"),
    "Copyright": (["EXIF:Copyright"], "text"),
    "Exposure Time": (["EXIF:ExposureTime"], "real"),
    "F Number": (["EXIF:FNumber"], "real"),
    "Exposure Program": (["EXIF:ExposureProgram"], "int"),
    "ISO Speed": (["EXIF:ISO"], "int"),
    "Shutter Speed Value": (["EXIF:ShutterSpeedValue"], "real"),
    "Aperture Value": (["EXIF:ApertureValue"], "real"),
    "Brightness Value": (["EXIF:BrightnessValue"], "real"),
    "Exposure Bias Value": (["EXIF:ExposureCompensation"], "real"),
    "Subject Distance": (["EXIF:SubjectDistance"], "real"),
    "Focal Length": (["EXIF:FocalLength"], "mm"),
    "Flash#": (["EXIF:Flash"], "int"),
    "MeteringMode#": (["EXIF:MeteringMode"], "int"),
    "LightSource#": (["EXIF:LightSource"], "int"),
    "ProjectionType#": (["XMP:ProjectionType"], "int"),
    "Min Focal Length": (["EXIF:LensInfo"], "lens0"),
    "Max Focal Length": (["EXIF:LensInfo"], "lens1"),
    "Min Aperture": (["EXIF:LensInfo"], "lens2"),
    "Max Aperture": (["EXIF:LensInfo"], "lens3"),
    "Digital Zoom Ratio": (["EXIF:DigitalZoomRatio"], "real"),
    "Focal Length In 35mm": (["EXIF:FocalLengthIn35mmFormat"], "real"),
    "Focal Plane X Resolution": (["EXIF:FocalPlaneXResolution"], "real"),
    "Focal Plane Y Resolution": (["EXIF:FocalPlaneYResolution"], "real"),
    "Lens Model": (["EXIF:LensMake", "EXIF:LensModel"], "joined"),
    "Latitude": (["Composite:GPSLatitude"], "real"),
    "Longitude": (["Composite:GPSLongitude"], "real"),
    "Altitude": (["Composite:GPSAltitude"], "real"),
    "AltitudeRef#": (["GPS:GPSAltitudeRef"], "int"),
    "GPS DOP": (["GPS:GPSDOP"], "real"),
    "GPS Differential": (["GPS:GPSDifferential"], "int"),
    "GPS Map Datum": (["GPS:GPSMapDatum"], "text"),
    "GPS Time Stamp": (["GPS:GPSTimeStamp"], "hms"),
    "GPS Date Stamp": (["GPS:GPSDateStamp"], "text"),
}
LABELS = {"Orientation", "Flash", "MeteringMode", "LightSource", "AltitudeRef",
          "Focal Plane Resolution Unit", "ProjectionType"}


def tags():
    seen = []
    for names, _ in FIELDS.values():
        for n in names:
            if n not in seen:
                seen.append(n)
    return seen


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


def same_number(ours, theirs):
    a, b = number(ours), number(theirs)
    if a is None or b is None:
        return False
    return abs(a - b) <= 1e-6 * max(1.0, abs(a), abs(b))


def expected(kind, values):
    """Their value in our form; None when exiftool has none."""
    if all(v == "-" for v in values):
        return None
    v = values[0]
    if kind == "pair":
        return str((int(values[0]) << 32) | int(values[1]))
    if kind == "joined":
        return " - ".join("" if x == "-" else x for x in values)
    if kind == "xy":
        x, y = (float(t) if t != "-" else 0.0 for t in values[:2])
        unit = int(values[2]) if values[2] != "-" else 0
        return "%.4fx%.4f (%d)" % (x, y, unit)
    if kind == "hms":
        # Ours are the three numbers apart, theirs "h:m:s".
        return " ".join("%g" % float(x) for x in v.split(":"))
    if kind == "mm":
        return str(float(v) * 0.001)
    if kind.startswith("lens"):
        # "min_focal max_focal min_f max_f", the focal lengths in mm.
        i = int(kind[4:])
        part = float(v.split()[i])
        return str(part * 0.001 if i < 2 else part)
    return v


def compare(ours_path, theirs_path):
    names = tags()
    index = {n: i for i, n in enumerate(names)}
    differing = compared = 0
    shown = 0
    with open(ours_path) as f:
        ours_lines = f.read().splitlines()
    with open(theirs_path) as f:
        theirs_lines = f.read().splitlines()
    if len(ours_lines) != len(theirs_lines):
        print("files listed: ours %d, exiftool %d" % (len(ours_lines), len(theirs_lines)),
              file=sys.stderr)
    for ours_line, theirs_line in zip(ours_lines, theirs_lines):
        parts = ours_line.split("\t")
        path, items = parts[0], {}
        for p in parts[1:]:
            name, _, value = p.partition("=")
            items[name] = value
        theirs = theirs_line.split("\t")
        if theirs[0] != path.rsplit("/", 1)[-1] or len(theirs) != len(names) + 1:
            differing += 1
            print("differs: %s: exiftool line %r" % (path, theirs_line[:80]), file=sys.stderr)
            continue
        theirs = theirs[1:]
        problems = []
        for name in set(items) | set(FIELDS):
            if name in LABELS:
                continue
            if name not in FIELDS:
                problems.append("%s: no exiftool field" % name)
                continue
            tag_names, kind = FIELDS[name]
            want = expected(kind, [theirs[index[t]] for t in tag_names])
            have = items.get(name)
            compared += 1
            if want is None:
                ok = have is None or have in ("", "0") or number(have) == 0
            elif have is None:
                ok = False
            elif kind in ("text", "joined", "xy", "pair", "hms"):
                ok = have == want
            else:
                ok = same_number(have, want)
            if not ok:
                problems.append("%s: ours %r, exiftool %r" % (name, have, want))
        if problems:
            differing += 1
            if shown < 5:
                shown += 1
                print("differs: %s: %s" % (path, "; ".join(sorted(problems))), file=sys.stderr)
    print(differing, compared)


if __name__ == "__main__":
    if sys.argv[1:] == ["--tags"]:
        print("\n".join(tags()))
    elif len(sys.argv) == 3:
        compare(sys.argv[1], sys.argv[2])
    else:
        sys.exit("usage: jpeg_values.py --tags | OURS EXIFTOOL")
