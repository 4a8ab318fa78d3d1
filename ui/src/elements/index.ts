// The shared page elements.
export { Badge, type BadgeName } from './Badge';
export { ConfirmDialog, type ConfirmDialogProps } from './ConfirmDialog';
export { useDismiss } from './dismiss';
export { EmptyState, PixelMark, type EmptyStateProps } from './EmptyState';
export { FormAlert, FormField, fieldControlProps, type FieldControlProps, type FormFieldProps } from './FormField';
export { Icon, ICON_NAMES, type IconName } from './Icon';
export { DialogFormActions, ModalDialog, type DialogFormActionsProps, type ModalDialogProps } from './ModalDialog';
export { OverflowMenu, nextEnabled, type MenuItem, type OverflowMenuProps } from './OverflowMenu';
export { pictureSet, type PictureSet } from './pictures';
export { PosterFallback, PosterImage, POSTER_SIZES, fallbackColour, type PosterImageProps } from './PosterImage';
export { ProgressBar, progressPercent, type ProgressBarProps } from './ProgressBar';
export { RouteLink, type RouteLinkProps } from './RouteLink';
export { ScrollingRow, rowEdges, wheelShift, type ScrollingRowItem, type ScrollingRowProps } from './ScrollingRow';
export { SelectField, type SelectFieldProps, type SelectOption } from './SelectField';
export { DetailSkeleton, GridSkeleton, HomeSkeleton, ListSkeleton, LoadingStatus } from './skeletons';
export { SwitchSetting, type SwitchSettingProps } from './SwitchSetting';
export { serverFieldMessage, serviceErrorText, splitParagraphs } from './textRules';
