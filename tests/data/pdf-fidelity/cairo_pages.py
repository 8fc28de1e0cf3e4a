#!/usr/bin/env python3
"""Writes the PDF pages of the fidelity check with cairo: paths, gradients, images, clips,
transparency groups, blend modes and masks, one construct group per page."""
import math
import sys

import cairo

W, H = 400, 300


def shapes(cr):
    cr.set_source_rgb(0.95, 0.9, 0.8)
    cr.rectangle(20, 20, 160, 110)
    cr.fill()
    cr.set_source_rgb(0.1, 0.3, 0.7)
    cr.arc(290, 80, 60, 0, 2 * math.pi)
    cr.fill_preserve()
    cr.set_source_rgb(0, 0, 0)
    cr.set_line_width(4)
    cr.stroke()
    cr.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    cr.rectangle(30, 160, 140, 110)
    cr.rectangle(60, 190, 80, 50)
    cr.set_source_rgb(0.8, 0.2, 0.1)
    cr.fill()
    cr.set_fill_rule(cairo.FILL_RULE_WINDING)
    cr.set_line_width(8)
    for i, (cap, join) in enumerate([(cairo.LINE_CAP_BUTT, cairo.LINE_JOIN_MITER),
                                     (cairo.LINE_CAP_ROUND, cairo.LINE_JOIN_ROUND),
                                     (cairo.LINE_CAP_SQUARE, cairo.LINE_JOIN_BEVEL)]):
        cr.set_line_cap(cap)
        cr.set_line_join(join)
        cr.move_to(210 + i * 60, 270)
        cr.line_to(230 + i * 60, 170)
        cr.line_to(250 + i * 60, 270)
        cr.set_source_rgb(0.2, 0.5 + i * 0.2, 0.3)
        cr.stroke()
    cr.set_dash([10, 5])
    cr.set_line_width(2)
    cr.move_to(20, 145)
    cr.curve_to(120, 100, 260, 190, 380, 145)
    cr.set_source_rgb(0.4, 0.1, 0.5)
    cr.stroke()
    cr.set_dash([])


def gradients(cr):
    lin = cairo.LinearGradient(20, 0, 380, 0)
    lin.add_color_stop_rgb(0, 0.9, 0.1, 0.1)
    lin.add_color_stop_rgb(1, 0.1, 0.2, 0.9)
    cr.rectangle(20, 20, 360, 110)
    cr.set_source(lin)
    cr.fill()
    rad = cairo.RadialGradient(200, 215, 0, 200, 215, 80)
    rad.add_color_stop_rgb(0, 1, 0.9, 0.3)
    rad.add_color_stop_rgb(1, 0.1, 0.5, 0.2)
    cr.arc(200, 215, 80, 0, 2 * math.pi)
    cr.set_source(rad)
    cr.fill()


def images(cr):
    img = cairo.ImageSurface(cairo.FORMAT_RGB24, 64, 48)
    ic = cairo.Context(img)
    for y in range(6):
        for x in range(8):
            ic.set_source_rgb(x / 7, y / 5, 1 - x / 7)
            ic.rectangle(x * 8, y * 8, 8, 8)
            ic.fill()
    cr.save()
    cr.translate(20, 20)
    cr.scale(160 / 64, 120 / 48)
    cr.set_source_surface(img, 0, 0)
    cr.get_source().set_filter(cairo.FILTER_NEAREST)
    cr.paint()
    cr.restore()
    alpha = cairo.ImageSurface(cairo.FORMAT_ARGB32, 50, 50)
    ac = cairo.Context(alpha)
    grad = cairo.RadialGradient(25, 25, 0, 25, 25, 25)
    grad.add_color_stop_rgba(0, 0.9, 0.2, 0.2, 1)
    grad.add_color_stop_rgba(1, 0.9, 0.2, 0.2, 0)
    ac.set_source(grad)
    ac.paint()
    cr.save()
    cr.translate(220, 20)
    cr.scale(3, 3)
    cr.set_source_surface(alpha, 0, 0)
    cr.paint()
    cr.restore()
    cr.save()
    cr.translate(120, 200)
    cr.rotate(-0.3)
    cr.scale(2, 1.2)
    cr.set_source_surface(img, 0, 0)
    cr.paint()
    cr.restore()


def clips_and_groups(cr):
    cr.save()
    cr.arc(110, 90, 70, 0, 2 * math.pi)
    cr.clip()
    for i in range(8):
        cr.set_source_rgb(i / 8, 0.3, 1 - i / 8)
        cr.rectangle(30 + i * 20, 10, 20, 170)
        cr.fill()
    cr.restore()
    cr.push_group()
    cr.set_source_rgb(0.1, 0.6, 0.3)
    cr.rectangle(220, 30, 120, 90)
    cr.fill()
    cr.set_source_rgb(0.9, 0.6, 0.1)
    cr.arc(320, 110, 50, 0, 2 * math.pi)
    cr.fill()
    cr.pop_group_to_source()
    cr.paint_with_alpha(0.5)
    cr.set_source_rgb(0.2, 0.4, 0.8)
    cr.rectangle(30, 190, 340, 80)
    cr.fill()
    cr.set_operator(cairo.OPERATOR_MULTIPLY)
    cr.set_source_rgb(0.9, 0.8, 0.2)
    cr.rectangle(80, 170, 120, 110)
    cr.fill()
    cr.set_operator(cairo.OPERATOR_SCREEN)
    cr.set_source_rgb(0.8, 0.2, 0.3)
    cr.rectangle(220, 170, 120, 110)
    cr.fill()
    cr.set_operator(cairo.OPERATOR_OVER)


def masks(cr):
    cr.set_source_rgb(0.2, 0.2, 0.7)
    mask = cairo.LinearGradient(20, 0, 380, 0)
    mask.add_color_stop_rgba(0, 0, 0, 0, 1)
    mask.add_color_stop_rgba(1, 0, 0, 0, 0)
    cr.rectangle(20, 20, 360, 120)
    cr.clip()
    cr.mask(mask)
    cr.reset_clip()
    cr.set_source_rgba(0.8, 0.1, 0.1, 0.6)
    cr.rectangle(60, 160, 200, 110)
    cr.fill()
    cr.set_source_rgba(0.1, 0.7, 0.2, 0.6)
    cr.rectangle(160, 180, 200, 100)
    cr.fill()


def main(path):
    surface = cairo.PDFSurface(path, W, H)
    cr = cairo.Context(surface)
    for page in (shapes, gradients, images, clips_and_groups, masks):
        cr.save()
        cr.set_source_rgb(1, 1, 1)
        cr.paint()
        page(cr)
        cr.restore()
        cr.show_page()
    surface.finish()


if __name__ == "__main__":
    main(sys.argv[1])
